// What a trade row shows, worked out from the trade record alone.
import { numberField, textField } from '../../analysis/tokenFields';
import { positivePrice, type PriceEntry } from '../priceMap';
import type { Trade } from '../tradeLists';
import { formatSolPriceCompact } from '../../shared/format';

export const PLACEHOLDER_IMAGE = '/placeholder-token.svg';

export const POSITIVE = '#10b981';
export const NEGATIVE = '#ef4444';
export const ZERO = '#f59e0b';

export function formatSol(x: unknown, decimals?: number): string {
  if (typeof x !== 'number' || !Number.isFinite(x)) return '0.0000';
  if (decimals !== undefined) return x.toFixed(decimals);
  const size = Math.abs(x);
  return x.toFixed(size < 0.001 ? 9 : size < 1 ? 6 : 4);
}

export function tradeScoreColor(score: number): string {
  if (score >= 70) return '#10b981';
  if (score >= 50) return '#f59e0b';
  return '#ef4444';
}

export function macdSignalColor(signal: string): string {
  const lower = signal.toLowerCase();
  if (lower === 'bullish' || lower === 'strong_bullish') return '#10b981';
  if (lower === 'bearish' || lower === 'strong_bearish') return '#ef4444';
  return '#6b7280';
}

export function signColor(value: number): string {
  if (value > 0) return POSITIVE;
  if (value < 0) return NEGATIVE;
  return ZERO;
}

export const plusWhenPositive = (value: number) => (value > 0 ? '+' : '');

export const amountOf = (t: Trade) => numberField(t.amountSOL) ?? numberField(t.amount_sol);
export const buyPriceOf = (t: Trade) => numberField(t.buyPrice) ?? numberField(t.buy_price);
export const maxChangeOf = (t: Trade) => numberField(t.maxChangePct) ?? numberField(t.max_change_pct);

// An update replaces the row's copy; its camelCase figures stand under the other names too.
export function updatedCopy(payload: Trade): Trade {
  return { ...payload, amount_sol: payload.amountSOL, buy_price: payload.buyPrice, max_change_pct: payload.maxChangePct };
}

// Change, P&L and maximum change at the token row's price, or null when they cannot be worked out.
export function liveFigures(copy: Trade, entry: PriceEntry | undefined): Trade | null {
  const current = positivePrice(entry?.current_price);
  const buy = buyPriceOf(copy);
  if (current === undefined || buy === undefined || buy <= 0) return null;
  const changePct = ((current - buy) / buy) * 100;
  const pnl = ((amountOf(copy) ?? 0) * changePct) / 100;
  const maxChangePct = Math.max(maxChangeOf(copy) ?? changePct, changePct);
  if (copy.currentPrice === current && copy.changePct === changePct && copy.pnl === pnl && maxChangeOf(copy) === maxChangePct) {
    return null;
  }
  return { ...copy, currentPrice: current, changePct, maxChangePct, pnl };
}

// Times below 10^12 are seconds.
export function toMs(time: number): number {
  return time > 0 && time < 1e12 ? time * 1000 : time;
}

export function formatDuration(openDate: unknown, closeDate: unknown, now: number): string {
  if (typeof openDate !== 'number' || !(openDate > 0)) return '-';
  const end = typeof closeDate === 'number' && closeDate > 0 ? toMs(closeDate) : now;
  const total = Math.floor(Math.max(0, end - toMs(openDate)) / 1000);
  const days = Math.floor(total / 86_400);
  const hours = Math.floor((total % 86_400) / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  if (days > 0) return `${days}d ${hours}h`;
  if (hours > 0) return `${hours}h ${minutes}m`;
  if (minutes > 0) return `${minutes}m ${seconds}s`;
  return `${seconds}s`;
}

// A closed trade shows its stored result; an open one its live P&L once it moved.
export function shownPnl(input: Trade, copy: Trade): number {
  if (input.status === 'closed') {
    return numberField(input.final_pnl) ?? numberField(input.net_pnl) ?? numberField(input.pnl) ?? 0;
  }
  const local = numberField(copy.pnl) ?? 0;
  return local !== 0 ? local : (numberField(input.pnl) ?? 0);
}

export function imageOf(url: unknown): string {
  const text = textField(url);
  return text && text !== PLACEHOLDER_IMAGE ? text : PLACEHOLDER_IMAGE;
}

// In the table's narrow columns, the zeros of a new token's price in subscript.
export function priceText(price: number | undefined): string {
  return formatSolPriceCompact(price);
}

export function percentText(value: number): string {
  return `${plusWhenPositive(value)}${value.toFixed(2)}%`;
}

export interface TakeProfitStep {
  id?: unknown;
  status?: unknown;
  profit_pct_target?: unknown;
  sell_percentage?: unknown;
  sell_price?: unknown;
  step_pnl?: unknown;
  step_pnl_pct?: unknown;
  sell_token_amount?: unknown;
  executed_at?: unknown;
}

export function stepsOf(copy: Trade): TakeProfitStep[] {
  return Array.isArray(copy.steps) ? (copy.steps as TakeProfitStep[]) : [];
}

export function usesPartialSteps(copy: Trade): boolean {
  return copy.take_profit_mode === 'partial_steps' && stepsOf(copy).length > 0;
}

export interface StepSummary {
  executed: number;
  total: number;
  realized: number;
}

export function stepSummary(copy: Trade): StepSummary {
  const steps = stepsOf(copy);
  const executed = steps.filter((s) => s.status === 'executed');
  const realized = executed.reduce((sum, s) => sum + (numberField(s.step_pnl) ?? 0), 0);
  return { executed: executed.length, total: steps.length, realized };
}

// How far the trade's change has come towards a step's target.
export function stepProgress(changePct: number, target: number): { reached: boolean; percent: number } {
  const reached = changePct >= target;
  if (!(target > 0)) return { reached, percent: reached ? 100 : 0 };
  return { reached, percent: Math.min(100, Math.max(0, (changePct / target) * 100)) };
}
