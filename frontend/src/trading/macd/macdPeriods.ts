// The three MACD periods the back end's indicator uses, and the panel's rules for them.
import { numberField } from '../../analysis/tokenFields';

export interface MacdPeriods {
  fast_period: number;
  slow_period: number;
  signal_period: number;
}

export const DEFAULT_PERIODS: MacdPeriods = { fast_period: 12, slow_period: 26, signal_period: 9 };

export const MACD_CONFIG_CHANGED = 'macd-config-changed';
export const LOAD_TIMEOUT_MS = 15_000;
export const SAVE_TIMEOUT_MS = 30_000;
export const MESSAGE_MS = 3000;

export const TIMED_OUT = Symbol('timed out');

// Stops waiting for an answer; the command itself goes on.
export function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(TIMED_OUT), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (failure) => {
        clearTimeout(timer);
        reject(failure);
      },
    );
  });
}

// A whole number in base 10; no number, or a negative one, leaves the period as it was.
export function parsePeriod(text: string): number | undefined {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) || value < 0 ? undefined : value;
}

// The stored periods over the ones shown: a period the answer lacks, or holds
// as anything but a number, stays as it was.
export function withStoredPeriods(current: MacdPeriods, answer: unknown): MacdPeriods {
  const stored = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const period = (key: keyof MacdPeriods) => numberField(stored[key]) ?? current[key];
  return { ...current, fast_period: period('fast_period'), slow_period: period('slow_period'), signal_period: period('signal_period') };
}

export function periodsProblem({ fast_period, slow_period, signal_period }: MacdPeriods): string | null {
  if (fast_period >= slow_period) return 'Fast period must be less than slow period';
  if (signal_period === 0) return 'Signal period must be greater than 0';
  return null;
}

export function periodsOnly(periods: MacdPeriods): MacdPeriods {
  return { fast_period: periods.fast_period, slow_period: periods.slow_period, signal_period: periods.signal_period };
}
