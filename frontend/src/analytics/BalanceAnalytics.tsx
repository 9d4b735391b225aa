import { Activity, ChartColumn, ChartPie, DollarSign, RefreshCw, Shield, TrendingDown, TrendingUp, Wallet } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import { useBalance } from '../balance/useBalance';
import { AnalyticsRow } from './AnalyticsRow';
import { FeesCard } from './FeesCard';
import {
  balanceSharePercent,
  drawdownTone,
  formatMinutes,
  formatPercent,
  formatProfitFactor,
  formatSolAmount,
  modeLabel,
  signOf,
  toneOf,
  winRatePercent,
} from './figures';
import { useFeeStats } from './useFeeStats';
import { useManualRefresh } from './useManualRefresh';
import { useTradeStatistics } from './useTradeStatistics';

function MetricCard(props: { title: string; icon: ReactNode; accent: string; value: string; valueTone?: string; second?: string; footer: string }) {
  return (
    <div className={`analytics-metric-card accent-${props.accent}`}>
      <div className="analytics-metric-head">
        <span className="analytics-metric-icon">{props.icon}</span>
        <span className="analytics-metric-title">{props.title}</span>
      </div>
      <div className={['analytics-metric-value', props.valueTone].filter(Boolean).join(' ')}>{props.value}</div>
      {props.second && <div className="analytics-metric-second">{props.second}</div>}
      <div className="analytics-metric-footer">{props.footer}</div>
    </div>
  );
}

function DetailCard({ title, icon, children }: { title: string; icon: ReactNode; children: ReactNode }) {
  return (
    <div className="analytics-detail-card">
      <h4 className="analytics-detail-title">
        {icon}
        {title}
      </h4>
      {children}
    </div>
  );
}

// The balance and trading panel of the current mode; the Trading view shows it too.
export function BalanceAnalytics() {
  const balance = useBalance();
  const label = modeLabel(balance.mode);
  const simulation = label === 'SIMULATION';
  const { fees, load: loadFees } = useFeeStats(simulation, balance.mode);
  const { statistics, reload: reloadStatistics } = useTradeStatistics();
  const [detailsShown, setDetailsShown] = useState(false);
  const steps = useMemo(
    () => ({
      refreshBalance: balance.refresh,
      reload: () => Promise.all([loadFees(), reloadStatistics()]),
    }),
    [balance.refresh, loadFees, reloadStatistics],
  );
  const { refreshing, refresh } = useManualRefresh(simulation, steps);

  if (balance.loading) {
    return (
      <div className="balance-analytics">
        <div className="balance-analytics-header">
          <Wallet size={20} />
          <h3>Balance Analytics</h3>
          <span className="balance-analytics-status">Loading data...</span>
        </div>
      </div>
    );
  }
  if (balance.error !== null) {
    return (
      <div className="balance-analytics">
        <div className="balance-analytics-header">
          <ChartColumn size={20} />
          <h3>Balance Analytics</h3>
          <span className="balance-analytics-status negative">Failed to load data</span>
        </div>
      </div>
    );
  }

  const winRate = winRatePercent(balance.winningTrades, balance.losingTrades, balance.totalTrades);
  const share = balanceSharePercent(balance.totalPnl, balance.balanceSol);
  // What the open trades cost, in every mode: available + locked + open P&L is the total.
  const locked = { amount: balance.lockedSol, text: formatSolAmount(balance.lockedSol) };
  const pnlTone = toneOf(balance.totalPnl);

  return (
    <div className="balance-analytics">
      <div className="balance-analytics-header">
        <Wallet size={20} />
        <h3>Balance & Trading Analytics</h3>
        <span className={simulation ? 'mode-badge simulation' : 'mode-badge real'}>
          {simulation ? 'Simulation Mode' : 'Live Trading'}
        </span>
        <div className="balance-analytics-actions">
          <button
            type="button"
            className="modern-btn modern-btn-secondary"
            title="Refresh balance from blockchain"
            disabled={refreshing}
            onClick={() => void refresh()}
          >
            <RefreshCw size={14} className={refreshing ? 'spinning' : undefined} />
            {refreshing ? 'Syncing...' : 'Refresh'}
          </button>
          <button type="button" className="modern-btn modern-btn-outline" onClick={() => setDetailsShown((shown) => !shown)}>
            {detailsShown ? 'Less Details' : 'More Details'}
          </button>
        </div>
      </div>

      <div className="analytics-metrics">
        <MetricCard
          title="Available Balance"
          icon={<DollarSign size={18} />}
          accent="blue"
          value={formatSolAmount(balance.availableSol)}
          second={locked.amount > 0 ? `+ ${locked.text} locked` : undefined}
          footer={`Total: ${formatSolAmount(balance.balanceSol)}`}
        />
        <MetricCard
          title="Total P&L"
          icon={pnlTone === 'positive' ? <TrendingUp size={18} /> : <TrendingDown size={18} />}
          accent={pnlTone === 'positive' ? 'green' : 'red'}
          value={formatSolAmount(balance.totalPnl)}
          valueTone={pnlTone}
          second={share !== 0 ? `${signOf(share)}${share.toFixed(2)}% of balance` : undefined}
          footer={`Realized (before fees): ${formatSolAmount(balance.realizedPnl)} | Open: ${formatSolAmount(balance.unrealizedPnl)}`}
        />
        <MetricCard
          title="Trading Performance"
          icon={<Activity size={18} />}
          accent="purple"
          value={formatPercent(winRate)}
          second="Win Rate"
          footer={`${balance.winningTrades}W / ${balance.losingTrades}L • ${balance.totalTrades} total trades`}
        />
        <MetricCard
          title="Active Positions"
          icon={<ChartPie size={18} />}
          accent="amber"
          value={String(balance.openTrades + statistics.partialTrades)}
          second="Open + Partial Trades"
          footer={`${statistics.closedTrades} closed • ${formatSolAmount(balance.unrealizedPnl)} unrealized`}
        />
      </div>

      {detailsShown && (
        <div className="analytics-details">
          <DetailCard title="P&L Analysis" icon={<TrendingUp size={16} />}>
            <AnalyticsRow label="Realized P&L (before fees)" value={formatSolAmount(balance.realizedPnl)} tone={toneOf(balance.realizedPnl)} />
            <AnalyticsRow label="Unrealized P&L" value={formatSolAmount(balance.unrealizedPnl)} tone={toneOf(balance.unrealizedPnl)} />
            <AnalyticsRow label="Total P&L" value={formatSolAmount(balance.totalPnl)} tone={pnlTone} strong />
          </DetailCard>
          <DetailCard title="Balance Distribution" icon={<ChartPie size={16} />}>
            <AnalyticsRow label="Available" value={formatSolAmount(balance.availableSol)} />
            <AnalyticsRow label="Locked in Trades" value={locked.text} />
            <AnalyticsRow label="Total Balance" value={formatSolAmount(balance.balanceSol)} />
            {balance.balanceSol > 0 && (
              <div className="balance-bar-block">
                <div className="balance-bar">
                  <div
                    className="balance-bar-available"
                    style={{ width: `${(balance.availableSol / balance.balanceSol) * 100}%` }}
                  />
                  <div className="balance-bar-locked" style={{ width: `${(locked.amount / balance.balanceSol) * 100}%` }} />
                </div>
                <div className="balance-bar-labels">
                  <span>Available</span>
                  <span>Locked</span>
                </div>
              </div>
            )}
          </DetailCard>
          <DetailCard title="Trading Statistics" icon={<Activity size={16} />}>
            <AnalyticsRow label="Win Rate" value={formatPercent(winRate)} tone="positive" />
            <AnalyticsRow label="Total Trades" value={String(balance.totalTrades)} />
            <AnalyticsRow label="Wins / Losses" value={`${balance.winningTrades} / ${balance.losingTrades}`} />
            <AnalyticsRow label="Avg Trade Duration" value={formatMinutes(statistics.averageDurationMinutes)} />
          </DetailCard>
          <DetailCard title="Risk Analysis" icon={<Shield size={16} />}>
            <AnalyticsRow label="Max Drawdown" value={formatPercent(statistics.maxDrawdown)} tone={drawdownTone(statistics.maxDrawdown)} />
            <AnalyticsRow label="Profit Factor" value={formatProfitFactor(statistics.profitFactor)} />
            <AnalyticsRow label="Open Positions" value={String(balance.openTrades)} />
            <AnalyticsRow label="Partial Positions" value={String(statistics.partialTrades)} />
          </DetailCard>
          {fees && <FeesCard fees={fees} simulation={simulation} />}
          <DetailCard title="Account Status" icon={<DollarSign size={16} />}>
            <AnalyticsRow
              label="Trading Mode"
              value={simulation ? 'Simulation' : 'Live Trading'}
              tone={simulation ? 'warning' : 'positive'}
            />
            <AnalyticsRow label="ROI" value={`${signOf(share)}${share.toFixed(2)}%`} tone={toneOf(share)} />
            <AnalyticsRow label="Status" value="Active" tone="positive" />
          </DetailCard>
        </div>
      )}
    </div>
  );
}
