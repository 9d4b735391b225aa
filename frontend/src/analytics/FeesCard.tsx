import { DollarSign } from 'lucide-react';
import { AnalyticsRow } from './AnalyticsRow';
import { formatSolAmount } from './figures';
import type { FeeRecord } from './useFeeStats';

export function FeesCard({ fees, simulation }: { fees: FeeRecord; simulation: boolean }) {
  const kind = simulation ? 'SIMULATED' : 'REAL';
  return (
    <div className="analytics-detail-card">
      <h4 className="analytics-detail-title">
        <DollarSign size={16} />
        {`Fees & Volume ${simulation ? '(Jupiter Quote + Helius Simulation)' : '✅'}`}
      </h4>
      <AnalyticsRow label="TOTAL VOLUME" value={formatSolAmount(fees.total_volume_sol)} />
      {fees.has_real_data === true ? (
        <>
          <AnalyticsRow label={`🚀 ${kind} BUY FEES`} value={formatSolAmount(fees.total_buy_fees_sol)} tone="positive" />
          <AnalyticsRow label={`🚀 ${kind} SELL FEES`} value={formatSolAmount(fees.total_sell_fees_sol)} tone="positive" />
          {simulation && (
            <p className="analytics-fee-note">
              ⚠️ Sell fees simulated only (can't execute simulateTransaction without holding tokens)
            </p>
          )}
          <AnalyticsRow
            label={`🎯 TOTAL ${kind} FEES (${simulation ? 'Jupiter Quote + Helius' : 'Jupiter Ultra'} )`}
            value={formatSolAmount(fees.total_fees_sol)}
            tone="neutral"
          />
          <AnalyticsRow label="FEE IMPACT (AVG)" value={`${(fees.average_fee_pct ?? 0).toFixed(3)}%`} />
          <AnalyticsRow
            label="TRADES WITH JUPITER DATA"
            value={`${fees.trades_with_data ?? 0} / ${fees.total_trades ?? 0}`}
            tone="positive"
          />
        </>
      ) : (
        <AnalyticsRow
          label="⚠️ No Jupiter fee data yet"
          value={`Execute ${simulation ? 'simulated' : 'real'} trades to see exact fees`}
          tone="warning"
        />
      )}
    </div>
  );
}
