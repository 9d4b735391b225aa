// The balance record of the current trading mode and the rules by which
// command answers and back-end events change it. Pure, so every rule is
// testable without a page.

export interface BalanceState {
  balance_sol: number;
  available_sol: number;
  locked_sol: number;
  unrealized_pnl: number;
  realized_pnl: number;
  total_trades: number;
  open_trades: number;
  winning_trades: number;
  losing_trades: number;
  win_rate: number;
  mode: string;
  timestamp: number;
  loading: boolean;
  error: string | null;
}

type Payload = Record<string, unknown>;

const FIGURES = [
  'balance_sol',
  'available_sol',
  'locked_sol',
  'unrealized_pnl',
  'realized_pnl',
  'total_trades',
  'open_trades',
  'winning_trades',
  'losing_trades',
  'win_rate',
] as const;

type Figure = (typeof FIGURES)[number];

// Where each figure sits in the answer of `get_complete_state`.
const COMPLETE_STATE_KEYS: Record<Figure, string> = {
  balance_sol: 'balanceSol',
  available_sol: 'availableSol',
  locked_sol: 'lockedSol',
  unrealized_pnl: 'unrealizedPnl',
  realized_pnl: 'realizedPnl',
  total_trades: 'totalTrades',
  open_trades: 'openTrades',
  winning_trades: 'winningTrades',
  losing_trades: 'losingTrades',
  win_rate: 'winRate',
};

// Where each figure sits in a balance snapshot ("realtime-balance-update").
const SNAPSHOT_KEYS: Record<Figure, string> = {
  balance_sol: 'total_sol',
  available_sol: 'available_sol',
  locked_sol: 'locked_sol',
  unrealized_pnl: 'unrealized_pnl_sol',
  realized_pnl: 'realized_pnl_sol',
  total_trades: 'total_trades',
  open_trades: 'open_trades',
  winning_trades: 'winning_trades',
  losing_trades: 'losing_trades',
  win_rate: 'win_rate',
};

// The full record that "balance-updated" carries after a configuration save.
const FULL_RECORD_KEYS = [...FIGURES, 'mode', 'timestamp'];

export function initialBalanceState(now: number): BalanceState {
  return {
    balance_sol: 0,
    available_sol: 0,
    locked_sol: 0,
    unrealized_pnl: 0,
    realized_pnl: 0,
    total_trades: 0,
    open_trades: 0,
    winning_trades: 0,
    losing_trades: 0,
    win_rate: 0,
    mode: 'simulation',
    timestamp: now,
    loading: true,
    error: null,
  };
}

function isPayload(value: unknown): value is Payload {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && Object.keys(value).length > 0;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function present(payload: Payload, key: string): boolean {
  return payload[key] !== undefined && payload[key] !== null;
}

// A whole record: what it lacks becomes 0, "simulation" or now.
function replaceFrom(payload: Payload, keys: Record<Figure, string>, modeKey: string, now: number): BalanceState {
  const state = initialBalanceState(numberOr(payload.timestamp, now));
  for (const figure of FIGURES) state[figure] = numberOr(payload[keys[figure]], 0);
  if (typeof payload[modeKey] === 'string') state.mode = payload[modeKey] as string;
  state.loading = false;
  return state;
}

export function fromCompleteState(answer: unknown, now: number): BalanceState {
  return replaceFrom(isPayload(answer) ? answer : {}, COMPLETE_STATE_KEYS, 'mode', now);
}

export function fetchFailed(state: BalanceState, error: string): BalanceState {
  return { ...state, loading: false, error };
}

// Every figure the snapshot carries replaces the kept one, zero included.
export function applyRealtimeUpdate(state: BalanceState, payload: unknown, now: number): BalanceState {
  if (!isPayload(payload)) return state;
  const next: BalanceState = { ...state, loading: false, error: null };
  for (const figure of FIGURES) {
    const key = SNAPSHOT_KEYS[figure];
    if (present(payload, key)) next[figure] = numberOr(payload[key], next[figure]);
  }
  if (typeof payload.trading_mode === 'string') next.mode = payload.trading_mode;
  next.timestamp = numberOr(payload.timestamp, now);
  return next;
}

// Only the open trades' profit moves; an error stays.
export function applyPnlUpdate(state: BalanceState, payload: unknown, now: number): BalanceState {
  if (!isPayload(payload)) return state;
  const unrealized = present(payload, 'unrealized_pnl_sol')
    ? numberOr(payload.unrealized_pnl_sol, state.unrealized_pnl)
    : state.unrealized_pnl;
  return { ...state, unrealized_pnl: unrealized, timestamp: now };
}

// "balance-updated" also comes with partial payloads ({wallet_id, timestamp};
// {balance_sol, sol, source, mode, timestamp}); replacing from those would zero
// every figure they lack, so only the full record replaces and the rest fetch.
export function balanceUpdatedAction(payload: unknown): 'replace' | 'fetch' | 'ignore' {
  if (!isPayload(payload)) return 'ignore';
  return FULL_RECORD_KEYS.every((key) => key in payload) ? 'replace' : 'fetch';
}

export function fromBalanceRecord(payload: unknown, now: number): BalanceState {
  const sameNames = Object.fromEntries(FIGURES.map((figure) => [figure, figure])) as Record<Figure, string>;
  return replaceFrom(isPayload(payload) ? payload : {}, sameNames, 'mode', now);
}

export interface BalanceView {
  balanceSol: number;
  availableSol: number;
  lockedSol: number;
  unrealizedPnl: number;
  realizedPnl: number;
  totalPnl: number;
  totalTrades: number;
  openTrades: number;
  winningTrades: number;
  losingTrades: number;
  winRate: number;
  mode: string;
  isSimulation: boolean;
  isReal: boolean;
  loading: boolean;
  error: string | null;
  timestamp: number;
}

export function balanceView(state: BalanceState): BalanceView {
  return {
    balanceSol: state.balance_sol,
    availableSol: state.available_sol,
    lockedSol: state.locked_sol,
    unrealizedPnl: state.unrealized_pnl,
    realizedPnl: state.realized_pnl,
    totalPnl: state.unrealized_pnl + state.realized_pnl,
    totalTrades: state.total_trades,
    openTrades: state.open_trades,
    winningTrades: state.winning_trades,
    losingTrades: state.losing_trades,
    winRate: state.win_rate,
    mode: state.mode,
    isSimulation: state.mode === 'simulation',
    isReal: state.mode === 'real',
    loading: state.loading,
    error: state.error,
    timestamp: state.timestamp,
  };
}
