// The dialog's working copy of the global trading configuration and how its
// fields read what is typed. Nothing is checked before a save: the bounds are
// those of the input controls, except the time frame, clamped while typing.
import type { GlobalTradingConfig } from '../../config/tradingConfiguration';

export interface FormStep {
  profit_pct: number;
  sell_percentage: number;
}

export interface TakeProfitForm {
  mode: string;
  sell_all_at_pct: number;
  steps: FormStep[];
  [field: string]: unknown;
}

export type ConfigForm = GlobalTradingConfig & { take_profit: TakeProfitForm };

const EMPTY_STEP: FormStep = { profit_pct: 0, sell_percentage: 0 };

export const DEFAULT_FORM: ConfigForm = {
  buy_amount_sol: 0.1,
  max_trades_per_token: 3,
  max_concurrent_trades: 10,
  stop_loss_pct: 15,
  trailing_stop_enabled: true,
  trailing_retrace_pct: 50,
  min_trailing_protection: 3,
  min_profit_for_trailing: 35,
  take_profit: { mode: 'sell_all', sell_all_at_pct: 50, steps: [EMPTY_STEP] },
  trading_mode: 'simulation',
  execution_mode: 'local',
  trading_enabled: true,
  slippage_percentage: 20,
  timeframe_mode: 'live',
  timeframe_seconds: 1,
  manual_trades_auto_sell_enabled: true,
};

// A copy of the stored configuration; an empty step list gets one empty step.
export function formOf(stored: GlobalTradingConfig | null): ConfigForm {
  if (!stored) return structuredClone(DEFAULT_FORM);
  const copy = structuredClone(stored) as ConfigForm;
  const takeProfit = (copy.take_profit ?? { ...DEFAULT_FORM.take_profit }) as TakeProfitForm;
  const steps = Array.isArray(takeProfit.steps) && takeProfit.steps.length > 0 ? takeProfit.steps : [{ ...EMPTY_STEP }];
  return { ...copy, take_profit: { ...takeProfit, steps } };
}

export const decimalOr = (fallback: number) => (text: string) => {
  const value = Number.parseFloat(text);
  return Number.isNaN(value) ? fallback : value;
};

export const wholeOr = (fallback: number) => (text: string) => {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? fallback : value;
};

export function timeframeSeconds(text: string): number {
  return Math.min(300, Math.max(1, wholeOr(1)(text)));
}

export function totalSellPercentage(steps: readonly FormStep[]): number {
  return steps.reduce((sum, step) => sum + (Number(step.sell_percentage) || 0), 0);
}

export function withStep(steps: readonly FormStep[]): FormStep[] {
  return [...steps, { ...EMPTY_STEP }];
}

export function withoutStep(steps: readonly FormStep[], index: number): FormStep[] {
  const kept = steps.filter((_, i) => i !== index);
  return kept.length > 0 ? kept : [{ ...EMPTY_STEP }];
}

export function withTakeProfitMode(takeProfit: TakeProfitForm, mode: string): TakeProfitForm {
  const steps = mode === 'partial_steps' && takeProfit.steps.length === 0 ? [{ ...EMPTY_STEP }] : takeProfit.steps;
  return { ...takeProfit, mode, steps };
}
