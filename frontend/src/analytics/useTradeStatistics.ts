import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../bridge';
import { stopListening } from '../bridge/stopListening';

// The trade figures that the balance record lacks, from the unified statistics.
export interface TradeStatistics {
  closedTrades: number;
  partialTrades: number;
  maxDrawdown: number;
  profitFactor: number | null;
  averageDurationMinutes: number;
}

const NONE: TradeStatistics = {
  closedTrades: 0,
  partialTrades: 0,
  maxDrawdown: 0,
  profitFactor: null,
  averageDurationMinutes: 0,
};

function numberOr<T>(value: unknown, fallback: T): number | T {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function tradeStatisticsFrom(answer: unknown): TradeStatistics {
  const stats = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  return {
    closedTrades: numberOr(stats.closed_trades, 0),
    partialTrades: numberOr(stats.partial_trades, 0),
    maxDrawdown: numberOr(stats.max_drawdown, 0),
    profitFactor: numberOr(stats.profit_factor, null),
    averageDurationMinutes: numberOr(stats.average_trade_duration_minutes, 0),
  };
}

// Read when shown, after each close and on demand; a failure keeps what was shown.
export function useTradeStatistics(): { statistics: TradeStatistics; reload(): Promise<void> } {
  const [statistics, setStatistics] = useState(NONE);
  const shown = useRef(true);

  const reload = useCallback(async () => {
    try {
      const answer = await invoke('get_unified_stats');
      if (shown.current) setStatistics(tradeStatisticsFrom(answer));
    } catch (failure) {
      console.error('Failed to load trade statistics:', failure);
    }
  }, []);

  useEffect(() => {
    shown.current = true;
    void reload();
    // The closed count and the risk figures move with every close, as the Closed tab does.
    const subscriptions = ['closed-trade', 'trades-stats-update'].map((event) => listen(event, () => void reload()));
    Promise.all(subscriptions).catch((failure) => console.error('Failed to follow trade closes:', failure));
    return () => {
      shown.current = false;
      stopListening(...subscriptions);
    };
  }, [reload]);

  return { statistics, reload };
}
