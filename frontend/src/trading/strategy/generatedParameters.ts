// The form of a strategy without one of its own, generated from its stored parameters.
import { PARAMETER_TABLE } from './parameterTable';

const EXCLUDED = new Set([
  'min_score_threshold',
  'exit_threshold',
  'macd_buy_signals',
  'macd_sell_signals',
  'max_age_minutes',
  'signal_memory_minutes',
  'trailing_stop_start_profit_pct',
  'trailing_retrace_distance_pct',
  'stop_loss_pct',
]);

const PREFERRED = [
  'ignore_stop_loss',
  'ignore_take_profit',
  'ignore_trailing_stop',
  'require_macd_crossover',
  'pure_macd_exit_only',
  'min_behavior_score',
  'min_buy_sell_ratio',
  'max_buy_sell_ratio',
  'max_explosion_score',
  'max_bot_activity_ratio',
  'min_freshness_score',
  'require_healthy_risk',
  'min_liquidity_conservative',
  'min_liquidity_usd',
  'min_transaction_count',
  'min_total_volume',
  'max_comprehensive_score',
  'max_momentum_score',
  'min_momentum_score',
  'min_volume_24h',
  'max_market_cap',
  'min_buy_sell_ratio_1m',
  'max_buy_sell_ratio_1m',
  'min_obv_trend_strength_pct',
  'max_obv_trend_strength_pct',
  'max_green_candles_for_buy',
  'score_reduction_pct',
  'score_absolute_floor',
  'sell_score_threshold',
  'exit_if_buy_sell_ratio_below',
  'exit_if_top_wallet_ratio_above',
  'exit_if_explosion_score_above',
];

const rank = (key: string) => {
  const index = PREFERRED.indexOf(key);
  return index < 0 ? PREFERRED.length : index;
};

// Preferred keys in their order, then the others alphabetically.
export function listedParameters(custom: Record<string, unknown>): [string, unknown][] {
  return Object.entries(custom)
    .filter(([key]) => !EXCLUDED.has(key))
    .sort(([a], [b]) => rank(a) - rank(b) || (a < b ? -1 : a > b ? 1 : 0));
}

export type ControlKind = 'switch' | 'list' | 'number';

const contains = (key: string, parts: string[]) => parts.some((part) => key.includes(part));

export function controlOf(key: string, value: unknown): ControlKind {
  if (contains(key, ['ignore_', 'require_', 'pure_', '_only']) || typeof value === 'boolean') return 'switch';
  if (Array.isArray(value)) return 'list';
  return 'number';
}

export function numberStep(key: string): number {
  return contains(key, ['pct', 'threshold', 'ratio', 'minutes', 'count', 'liquidity', 'candles', 'market_cap']) ? 1 : 0.1;
}

// Counts, times and market caps are whole numbers; a text that is no number stores 0.
export function parseParameter(key: string, text: string): number {
  const whole = contains(key, ['minutes', 'count', 'candles', 'market_cap']);
  const value = whole ? Number.parseInt(text, 10) : Number.parseFloat(text);
  return Number.isNaN(value) ? 0 : value;
}

export function parseList(text: string): string[] {
  return text
    .split(',')
    .map((item) => item.trim())
    .filter((item) => item !== '');
}

export function labelOf(key: string): string {
  return (
    PARAMETER_TABLE[key]?.label ??
    key
      .split('_')
      .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
      .join(' ')
  );
}

const HINTS: [string, string][] = [
  ['pct', 'Percentage value'],
  ['threshold', 'Score threshold'],
  ['minutes', 'Time in minutes'],
  ['ratio', 'Ratio multiplier'],
  ['ignore_', 'Boolean toggle to ignore global setting'],
  ['require_', 'Boolean toggle to require condition'],
];

export function hintOf(key: string): string {
  return PARAMETER_TABLE[key]?.hint ?? HINTS.find(([part]) => key.includes(part))?.[1] ?? 'Numeric value';
}
