import { useEffect, useState } from 'react';
import { invoke, listen } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import {
  histogramFill,
  isCalculating,
  levelColor,
  macdValues,
  nineDecimals,
  requiredTransactions,
  scorePercent,
  signalClass,
  velocityText,
  type MacdValues,
} from './macdRules';
import type { TokenFields } from './tokenFields';

export interface MacdIndicatorCardProps {
  selectedMint: string;
  tokenSymbol?: string;
}

function ValueCard({ label, value, color }: { label: string; value: unknown; color: string }) {
  return (
    <div className="macd-value-card">
      <span className="macd-value-label">{label}</span>
      <span className="macd-value" style={{ color }}>
        {nineDecimals(value)}
      </span>
    </div>
  );
}

// The MACD state that the back end computes for the token, once it has enough trades.
export function MacdIndicatorCard({ selectedMint, tokenSymbol = 'TOKEN' }: MacdIndicatorCardProps) {
  const [values, setValues] = useState<MacdValues | null>(null);
  const [transactionCount, setTransactionCount] = useState(0);
  const [required, setRequired] = useState(35);

  useEffect(() => {
    let active = true;
    invoke<TokenFields>('get_macd_config').then(
      (config) => active && setRequired(requiredTransactions(config)),
      () => active && setRequired(35),
    );
    const subscription = listen<TokenFields | null>('macd-config-updated', ({ payload }) => setRequired(requiredTransactions(payload)));
    subscription.catch((failure) => console.error('❌ [MacdIndicatorCard] Failed to setup listener:', failure));
    return () => {
      active = false;
      stopListening(subscription);
    };
  }, []);

  useEffect(() => {
    if (!selectedMint) return;
    let shown = true;
    // A token that does not trade sends no update: its stored record gives the count it has.
    invoke<TokenFields | null>('get_token_data_by_mint', { mint: selectedMint }).then(
      (record) => {
        if (!shown || !record) return;
        if (typeof record.transaction_count === 'number') setTransactionCount((count) => Math.max(count, record.transaction_count as number));
        const stored = macdValues(record);
        if (stored) setValues((live) => live ?? stored);
      },
      () => undefined,
    );
    invoke('subscribe_to_token', { mint: selectedMint }).catch((failure) =>
      console.error(`❌ [MacdIndicatorCard] Error subscribing to ${selectedMint}:`, failure),
    );
    const subscription = listen<TokenFields | null>('individual-token-update', ({ payload }) => {
      if (!payload || payload.mint !== selectedMint) return;
      const next = macdValues(payload);
      if (next) setValues(next);
      if (typeof payload.transaction_count === 'number') setTransactionCount(payload.transaction_count);
    });
    subscription.catch((failure) => console.error('❌ [MacdIndicatorCard] Error setting up listeners:', failure));
    return () => {
      shown = false;
      subscription.then(
        (stop) => {
          try {
            stop();
          } catch (failure) {
            console.error('❌ [MacdIndicatorCard] Error during listener cleanup:', failure);
          }
        },
        () => undefined,
      );
      invoke('unsubscribe_from_token', { mint: selectedMint }).catch((failure) =>
        console.error(`❌ [MacdIndicatorCard] Error unsubscribing from ${selectedMint}`, failure),
      );
    };
  }, [selectedMint]);

  const header = (badge?: string) => (
    <div className="macd-header">
      <span className="macd-title">MACD</span>
      <span className="macd-symbol">{tokenSymbol}</span>
      {badge !== undefined && <span className={`macd-signal-badge ${signalClass(badge)}`}>{badge}</span>}
    </div>
  );

  if (transactionCount < required) {
    return (
      <div className="macd-indicator-card">
        {header()}
        <div className="macd-insufficient">
          <span className="macd-insufficient-title">Insufficient Data</span>
          <small>{`${transactionCount}/${required} transactions needed`}</small>
        </div>
      </div>
    );
  }
  if (isCalculating(values)) {
    return (
      <div className="macd-indicator-card">
        {header()}
        <div className="macd-calculating">
          <LoadingSpinner size="small" /> Calculating...
        </div>
      </div>
    );
  }
  const v = values!;
  const histogram = typeof v.histogram === 'number' ? v.histogram : 0;
  const rising = histogram >= 0;
  const bullish = (v.dif ?? 0) > (v.dea ?? 0);
  return (
    <div className="macd-indicator-card">
      {header(v.signal ?? 'Neutral')}
      <div className="macd-values">
        <ValueCard label="DIF" value={v.dif ?? 0} color="#3b82f6" />
        <ValueCard label="DEA" value={v.dea ?? 0} color="#8b5cf6" />
        <ValueCard label="Histogram" value={histogram} color={rising ? '#10b981' : '#ef4444'} />
      </div>
      <div className="macd-metrics">
        <div className="macd-metric">
          <span>Score</span>
          <span style={{ color: levelColor(v.score) }}>{scorePercent(v.score ?? 0)}</span>
        </div>
        <div className="macd-metric">
          <span>Velocity</span>
          <span style={{ color: levelColor(v.velocity) }}>{velocityText(v.velocity ?? 0)}</span>
        </div>
      </div>
      <div className="macd-trend">
        <span>Trend</span>
        <span className={bullish ? 'macd-bullish' : 'macd-bearish'}>{bullish ? 'Bullish' : 'Bearish'}</span>
        <div className="macd-bar">
          <div
            className="macd-bar-fill"
            style={{ width: `${histogramFill(histogram)}%`, background: rising ? '#10b981' : '#ef4444' }}
          />
        </div>
        <span className="macd-bar-label">{rising ? 'Strengthening' : 'Weakening'}</span>
      </div>
      <div className="macd-footer">
        <span className="live-dot" /> Live
      </div>
    </div>
  );
}
