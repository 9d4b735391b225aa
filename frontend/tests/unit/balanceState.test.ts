import { describe, expect, it } from 'vitest';
import {
  applyPnlUpdate,
  applyRealtimeUpdate,
  balanceUpdatedAction,
  balanceView,
  fetchFailed,
  fromBalanceRecord,
  fromCompleteState,
  initialBalanceState,
  type BalanceState,
} from '../../src/balance/balanceState';

const NOW = 1_767_000_000_000;

const HELD: BalanceState = {
  ...initialBalanceState(1),
  balance_sol: 10.5,
  available_sol: 9,
  locked_sol: 1.5,
  unrealized_pnl: 0.25,
  realized_pnl: -0.75,
  total_trades: 7,
  open_trades: 2,
  winning_trades: 3,
  losing_trades: 2,
  win_rate: 60,
  mode: 'real',
  loading: false,
};

const FULL_RECORD = {
  available_sol: 4,
  balance_sol: 5,
  locked_sol: 1,
  losing_trades: 1,
  mode: 'simulation',
  open_trades: 1,
  realized_pnl: 0.5,
  timestamp: 1_767_000_100_000,
  total_trades: 3,
  unrealized_pnl: -0.1,
  win_rate: 50,
  winning_trades: 1,
};

describe('balance fetch', () => {
  it('replaces every figure from the complete state, missing ones as 0, "simulation" and now', () => {
    const state = fromCompleteState({ balanceSol: 12, lockedSol: 2, winRate: 40, openTrades: 1 }, NOW);
    expect(state).toEqual({
      ...initialBalanceState(NOW),
      balance_sol: 12,
      locked_sol: 2,
      win_rate: 40,
      open_trades: 1,
      loading: false,
    });
    expect(fromCompleteState({ mode: 'real', timestamp: 5 }, NOW)).toMatchObject({ mode: 'real', timestamp: 5 });
  });

  it('keeps the numbers on a failure and records its text', () => {
    expect(fetchFailed({ ...HELD, loading: true }, 'Wallet not unlocked')).toEqual({
      ...HELD,
      loading: false,
      error: 'Wallet not unlocked',
    });
  });
});

describe('realtime-balance-update', () => {
  it('replaces what the snapshot carries, zero included, and keeps the rest', () => {
    const next = applyRealtimeUpdate(
      { ...HELD, error: 'old failure' },
      { locked_sol: 0, open_trades: 0, total_sol: 11, realized_pnl_sol: 0, timestamp: 42 },
      NOW,
    );
    expect(next).toEqual({
      ...HELD,
      locked_sol: 0,
      open_trades: 0,
      balance_sol: 11,
      realized_pnl: 0,
      timestamp: 42,
      error: null,
    });
  });

  it('maps the snapshot names and takes the mode from trading_mode, or now without a timestamp', () => {
    const next = applyRealtimeUpdate(
      initialBalanceState(1),
      {
        available_sol: 1,
        unrealized_pnl_sol: 2,
        winning_trades: 3,
        losing_trades: 4,
        total_trades: 9,
        win_rate: 43,
        trading_mode: 'real',
      },
      NOW,
    );
    expect(next).toMatchObject({
      available_sol: 1,
      unrealized_pnl: 2,
      winning_trades: 3,
      losing_trades: 4,
      total_trades: 9,
      win_rate: 43,
      mode: 'real',
      timestamp: NOW,
      loading: false,
    });
  });

  it.each([null, undefined, {}, []])('does nothing with the empty payload %j', (payload) => {
    expect(applyRealtimeUpdate(HELD, payload, NOW)).toBe(HELD);
  });
});

describe('balance-pnl-update', () => {
  it('changes only the open profit, zero included, and leaves an error', () => {
    const held = { ...HELD, error: 'Wallet not unlocked' };
    expect(applyPnlUpdate(held, { unrealized_pnl_sol: 0, realized_pnl_sol: 9 }, NOW)).toEqual({
      ...held,
      unrealized_pnl: 0,
      timestamp: NOW,
    });
    expect(applyPnlUpdate(held, { other: 1 }, NOW)).toEqual({ ...held, timestamp: NOW });
  });
});

describe('balance-updated', () => {
  it.each([
    ['the full record', FULL_RECORD, 'replace'],
    ['the balance service notice', { wallet_id: 'default', timestamp: 1 }, 'fetch'],
    ['the notice after a real trade', { balance_sol: 2, sol: 2, source: 'real_buy', mode: 'real', timestamp: 1 }, 'fetch'],
    ['an empty payload', {}, 'ignore'],
    ['no payload', null, 'ignore'],
  ])('%s: %s', (_, payload, action) => {
    expect(balanceUpdatedAction(payload)).toBe(action);
  });

  it('replaces from the full record by the same names', () => {
    expect(fromBalanceRecord(FULL_RECORD, NOW)).toEqual({ ...FULL_RECORD, loading: false, error: null });
  });
});

describe('the exposed view', () => {
  it('sums the profit itself and reads the mode', () => {
    const view = balanceView({ ...HELD, win_rate: 99 });
    expect(view).toMatchObject({ totalPnl: -0.5, winRate: 99, isReal: true, isSimulation: false });
    expect(balanceView({ ...HELD, mode: 'paper' })).toMatchObject({ isReal: false, isSimulation: false });
    expect(balanceView(initialBalanceState(NOW))).toMatchObject({ isSimulation: true, loading: true });
  });
});
