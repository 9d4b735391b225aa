// The parameters moved by hand on the backtesting page, and what the simulator is sent.
export interface BacktestParams {
  entry_score: number;
  take_profit_pct: number;
  stop_loss_pct: number;
  min_market_cap: number;
  ignore_stop_loss: boolean;
  ignore_take_profit: boolean;
  ignore_trailing_stop: boolean;
}

export const INITIAL_PARAMS: BacktestParams = {
  entry_score: 60,
  take_profit_pct: 50,
  stop_loss_pct: 20,
  min_market_cap: 10000,
  ignore_stop_loss: false,
  ignore_take_profit: false,
  ignore_trailing_stop: false,
};

type Json = Record<string, unknown>;

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null ? (value as Json)[key] : undefined;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

// A missing value or 0 takes the fallback.
function nonZeroOr(value: unknown, fallback: number): number {
  const n = numberOr(value, 0);
  return n === 0 ? fallback : n;
}

// The set built from the active strategy's answer, or null when it lacks a part.
export function paramsFromAnswer(answer: unknown): BacktestParams | null {
  const strategy = member(answer, 'strategy');
  const custom = member(strategy, 'custom_params');
  const global = member(answer, 'global');
  if (!strategy || !custom || !global) return null;
  return {
    ...INITIAL_PARAMS,
    entry_score: numberOr(member(strategy, 'entry_threshold'), INITIAL_PARAMS.entry_score),
    take_profit_pct: nonZeroOr(member(member(global, 'take_profit'), 'sell_all_at_pct'), 50),
    stop_loss_pct: numberOr(member(global, 'stop_loss_pct'), INITIAL_PARAMS.stop_loss_pct),
    min_market_cap: nonZeroOr(member(custom, 'min_market_cap'), 10000),
  };
}

// The simulator reads a whole configuration: its liquidity floor stands for
// the market cap, and no volume or buy/sell floor applies.
export function simulatorConfig(params: BacktestParams): Json {
  return { ...params, min_liquidity_usd: params.min_market_cap, min_volume_24h: 0, min_buy_sell_ratio: 0 };
}

export type NumberField = 'min_market_cap' | 'take_profit_pct' | 'stop_loss_pct';

const FIELD_FALLBACK: Record<NumberField, { fallback: number; zeroToo: boolean }> = {
  min_market_cap: { fallback: 0, zeroToo: false },
  take_profit_pct: { fallback: 10, zeroToo: true },
  stop_loss_pct: { fallback: 5, zeroToo: true },
};

// A typed value as the field takes it; what is out of the field's range stays.
export function fieldValue(field: NumberField, text: string): number {
  const { fallback, zeroToo } = FIELD_FALLBACK[field];
  const n = text.trim() === '' ? NaN : Number(text);
  if (!Number.isFinite(n) || (zeroToo && n === 0)) return fallback;
  return n;
}
