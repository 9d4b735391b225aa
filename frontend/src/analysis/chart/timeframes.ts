import type { Period } from 'klinecharts';
import type { GlobalTradingConfig } from '../../config/tradingConfiguration';

export type ChartMode = 'live' | 'ohlcv';

const UNITS: Record<string, { type: Period['type']; ms: number }> = {
  s: { type: 'second', ms: 1_000 },
  m: { type: 'minute', ms: 60_000 },
  h: { type: 'hour', ms: 3_600_000 },
  d: { type: 'day', ms: 86_400_000 },
};

function parse(timeframe: string | undefined): { count: number; unit: string } {
  const match = /^(\d*)([a-z]?)$/i.exec(timeframe ?? '');
  const count = Number.parseInt(match?.[1] ?? '', 10);
  return { count: Number.isFinite(count) && count > 0 ? count : 1, unit: match?.[2] ?? '' };
}

// The chart library's period of a time frame text; anything unreadable is one minute.
export function timeframePeriod(timeframe: string | undefined): Period {
  const { count, unit } = parse(timeframe);
  const known = UNITS[unit];
  return known ? { type: known.type, span: count } : { type: 'minute', span: 1 };
}

export function timeframeMs(timeframe: string | undefined): number {
  const { count, unit } = parse(timeframe);
  return count * (UNITS[unit]?.ms ?? UNITS.m.ms);
}

export function configuredSeconds(global: GlobalTradingConfig | null | undefined): number {
  const seconds = global?.timeframe_seconds;
  return typeof seconds === 'number' && seconds > 0 ? seconds : 1;
}

export function configuredMode(global: GlobalTradingConfig | null | undefined): ChartMode {
  return global?.timeframe_mode === 'live' ? 'live' : 'ohlcv';
}

export function configuredTimeframe(global: GlobalTradingConfig | null | undefined): string {
  return configuredMode(global) === 'live' ? '1s' : `${configuredSeconds(global)}s`;
}

export interface TimeframeButton {
  label: string;
  value: string;
  seconds: number;
  custom: boolean;
}

const BASE: [string, number][] = [
  ['1m', 60],
  ['5m', 300],
  ['15m', 900],
  ['30m', 1_800],
  ['1h', 3_600],
  ['4h', 14_400],
  ['12h', 43_200],
  ['1d', 86_400],
];

// The base list, with the configured candle length slotted in by length when it is not one of them.
export function timeframeButtons(global: GlobalTradingConfig | null | undefined): TimeframeButton[] {
  const buttons = BASE.map(([label, seconds]) => ({ label, value: label, seconds, custom: false }));
  if (configuredMode(global) === 'live') return buttons;
  const seconds = configuredSeconds(global);
  if (buttons.some((b) => b.seconds === seconds)) return buttons;
  const custom = { label: `${seconds}s`, value: `${seconds}s`, seconds, custom: true };
  const at = buttons.findIndex((b) => b.seconds > seconds);
  buttons.splice(at < 0 ? buttons.length : at, 0, custom);
  return buttons;
}
