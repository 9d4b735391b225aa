import type { TokenFields } from './tokenFields';

export interface MacdValues {
  signal?: string;
  score?: number;
  histogram?: number;
  dif?: number;
  dea?: number;
  velocity?: number;
}

const FIELDS: [keyof MacdValues, string][] = [
  ['signal', 'macd_signal'],
  ['score', 'macd_score'],
  ['histogram', 'macd_histogram'],
  ['dif', 'macd_dif'],
  ['dea', 'macd_dea'],
  ['velocity', 'macd_velocity'],
];

// Transactions needed before the back end can compute a MACD.
export function requiredTransactions(config: TokenFields | null | undefined): number {
  const slow = typeof config?.slow_period === 'number' ? config.slow_period : 26;
  const signal = typeof config?.signal_period === 'number' ? config.signal_period : 9;
  return slow + signal;
}

// The MACD fields an update carries, or null when it carries none (the last ones then stay).
export function macdValues(payload: TokenFields): MacdValues | null {
  const values: MacdValues = {};
  let any = false;
  for (const [key, field] of FIELDS) {
    if (payload[field] === undefined || payload[field] === null) continue;
    (values as Record<string, unknown>)[key] = payload[field];
    any = true;
  }
  return any ? values : null;
}

export function isCalculating(values: MacdValues | null): boolean {
  return !values || (!values.dif && !values.dea && !values.histogram);
}

export function signalClass(signal: string): string {
  if (signal.includes('Strong Buy')) return 'strong-buy';
  if (signal.includes('Buy')) return 'buy';
  if (signal.includes('Strong Sell')) return 'strong-sell';
  if (signal.includes('Sell')) return 'sell';
  return 'neutral';
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function nineDecimals(value: unknown): string {
  return finite(value) ? value.toFixed(9) : '0.000000000';
}

export function scorePercent(value: unknown): string {
  return `${finite(value) ? value.toFixed(2) : '0.00'}%`;
}

export function velocityText(value: unknown): string {
  if (!finite(value)) return '0 tx/min';
  return `${value >= 1000 ? `${(value / 1000).toFixed(1)}k` : value.toFixed(0)} tx/min`;
}

export function levelColor(value: unknown): string {
  const n = finite(value) ? value : 0;
  return n >= 70 ? '#10b981' : n >= 50 ? '#f59e0b' : '#ef4444';
}

export function histogramFill(histogram: number): number {
  return Math.min(Math.abs(histogram) * 1e9, 100);
}
