import { invoke } from '../../bridge';
import { candleFromAnswer, livePointFromTransaction, sortedPoints, type ChartPoint } from '../../analysis/chart/series';
import type { GlobalTradingConfig } from '../../config/tradingConfiguration';

export type BacktestChartMode = 'ohlcv' | 'live';

export interface TokenChoice {
  mint: string;
  symbol?: string;
  transaction_count?: number;
}

export const NO_OHLCV = 'No OHLCV data available for this token';
export const LOAD_FAILED = 'Failed to load transactions for this token';

export function chartModeOf(global: GlobalTradingConfig | null): BacktestChartMode {
  return global?.timeframe_mode === 'timeframe' ? 'ohlcv' : 'live';
}

export function candleSeconds(global: GlobalTradingConfig | null): number {
  const seconds = global?.timeframe_seconds;
  return typeof seconds === 'number' && seconds > 0 ? seconds : 5;
}

const count = (token: TokenChoice) => (typeof token.transaction_count === 'number' ? token.transaction_count : 0);

// Busiest first; equal counts keep their order.
export function tokensByTransactions(rows: readonly TokenChoice[]): TokenChoice[] {
  return [...rows].sort((a, b) => count(b) - count(a));
}

export type PointsAnswer = { points: ChartPoint[] } | { error: string };

// The token's candles or its stored trades as chart points, or the error line to show.
export async function loadChartPoints(mint: string, mode: BacktestChartMode, seconds: number): Promise<PointsAnswer> {
  const now = Date.now();
  try {
    if (mode === 'ohlcv') {
      const answer = await invoke<{ data?: unknown }>('get_chart_data', { mint, timeframe: `${seconds}s`, limit: 10000 });
      const data = answer?.data;
      if (!Array.isArray(data) || data.length === 0) return { error: NO_OHLCV };
      return { points: sortedPoints(data.map((candle) => candleFromAnswer(candle as Record<string, unknown>, now))) };
    }
    const answer = await invoke<unknown>('get_recent_transactions_by_mint', { mint, limit: 1000, sortOrder: 'asc' });
    if (!Array.isArray(answer)) return { points: [] };
    return { points: sortedPoints(answer.map((tx) => livePointFromTransaction(tx as Record<string, unknown>, now))) };
  } catch {
    return { error: LOAD_FAILED };
  }
}
