// The portfolio line: points from the unified statistics' history, or two
// points from the overview when there is none, and the statistics beneath.

export interface ChartPoint {
  timestamp: number;
  value: number;
  trade_pnl?: number;
  cumulative_pnl?: number;
  trade_id?: string;
  mint_address?: string;
  token_symbol?: string;
  token_name?: string;
  token_image?: string;
}

export interface PortfolioChartState {
  data: ChartPoint[];
  starting_value: number;
  current_value: number;
  peak_value: number;
  total_return_pct: number;
}

export interface PortfolioOverview {
  initial_balance_sol?: number;
  current_balance_sol?: number;
  total_realized_pnl?: number;
}

export const THIRTY_DAYS_MS = 2_592_000_000;
export const DEFAULT_INITIAL_BALANCE = 10;

type Raw = Record<string, unknown>;

function num(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

// Back-end times up to 10^12 are seconds.
export function toMillis(time: number): number {
  return time <= 1e12 ? time * 1000 : time;
}

export function chartPointFrom(raw: Raw): ChartPoint {
  return {
    timestamp: toMillis(num(raw.timestamp) ?? Number.NaN),
    value: num(raw.portfolio_value) ?? 0,
    trade_pnl: num(raw.trade_pnl),
    cumulative_pnl: num(raw.cumulative_pnl),
    trade_id: text(raw.trade_id),
    mint_address: text(raw.mint_address),
    token_symbol: text(raw.token_symbol),
    token_name: text(raw.token_name),
    token_image: text(raw.token_image),
  };
}

function fromHistory(history: Raw[]): PortfolioChartState {
  const data = history.map(chartPointFrom);
  const starting = data[0].value || 1;
  const current = data[data.length - 1].value || starting;
  return {
    data,
    starting_value: starting,
    current_value: current,
    peak_value: Math.max(...data.map((p) => p.value)),
    total_return_pct: ((current - starting) / starting) * 100,
  };
}

function fromOverview(overview: PortfolioOverview, now: number): PortfolioChartState {
  const initial = overview.initial_balance_sol || DEFAULT_INITIAL_BALANCE;
  const current = overview.current_balance_sol || initial;
  const realized = overview.total_realized_pnl ?? 0;
  return {
    data: [
      { timestamp: now - THIRTY_DAYS_MS, value: initial, trade_pnl: 0, cumulative_pnl: 0 },
      { timestamp: now, value: current, trade_pnl: realized, cumulative_pnl: realized },
    ],
    starting_value: initial,
    current_value: current,
    peak_value: Math.max(initial, current),
    total_return_pct: initial > 0 ? ((current - initial) / initial) * 100 : 0,
  };
}

export function buildPortfolioState(history: unknown, overview: PortfolioOverview, now: number): PortfolioChartState {
  const points = Array.isArray(history) ? history.filter((p): p is Raw => typeof p === 'object' && p !== null) : [];
  return points.length > 0 ? fromHistory(points) : fromOverview(overview, now);
}

// The history of a `get_unified_stats` answer.
export function historyOf(answer: unknown): unknown {
  return typeof answer === 'object' && answer !== null ? (answer as Raw).portfolio_evolution : undefined;
}

export type SegmentKind = 'Profit' | 'Loss' | 'Neutral';

export const KIND_COLOURS: Record<SegmentKind, string> = {
  Profit: '#10B981',
  Loss: '#EF4444',
  Neutral: '#3B82F6',
};

// Changes within a thousandth of a SOL either way read as no change. Compared
// in lamports, so that 10 - 9.999 is the thousandth it reads as, not a hair more.
export function kindOfChange(change: number): SegmentKind {
  const lamports = Math.round(change * 1e9);
  if (lamports > 1e6) return 'Profit';
  return lamports < -1e6 ? 'Loss' : 'Neutral';
}

export function changesOf(data: ChartPoint[]): number[] {
  return data.map((point, i) => (i === 0 ? 0 : point.value - data[i - 1].value));
}
