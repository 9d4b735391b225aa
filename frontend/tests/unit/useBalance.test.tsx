import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useBalance } from '../../src/balance/useBalance';
import { fakeBridge } from './fakeBridge';

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

const STATE = {
  mode: 'simulation',
  balanceSol: 10,
  availableSol: 9,
  lockedSol: 1,
  unrealizedPnl: 0.2,
  realizedPnl: 0.3,
  totalTrades: 4,
  openTrades: 1,
  winningTrades: 2,
  losingTrades: 1,
  winRate: 66.7,
  timestamp: 1_767_000_000_000,
};

const EVENTS = [
  'balance-updated',
  'realtime-balance-update',
  'balance-pnl-update',
  'balance-should-refresh',
  'balance-initialized',
  'new-trade',
  'trade-closed',
  'config-updated',
];

let answer: () => unknown;

beforeEach(() => {
  answer = () => STATE;
  fakeBridge.answer('get_complete_state', () => answer());
});

async function attach() {
  const hook = renderHook(() => useBalance());
  await settle();
  return hook;
}

describe('useBalance', () => {
  it('fetches once when shown and subscribes to the eight events, removed when it goes', async () => {
    const { result, unmount } = await attach();
    expect(fakeBridge.listenedEvents()).toEqual(EVENTS);
    expect(fakeBridge.callsOf('get_complete_state')).toHaveLength(1);
    expect(result.current).toMatchObject({ balanceSol: 10, totalPnl: 0.5, loading: false, error: null });
    unmount();
    expect(fakeBridge.listenerCount()).toBe(0);
  });

  it('fetches on each signal event and on a partial balance-updated, replaces on the full one', async () => {
    const { result } = await attach();
    for (const event of ['balance-should-refresh', 'balance-initialized', 'new-trade', 'trade-closed', 'config-updated']) {
      act(() => fakeBridge.emit(event, { ignored: true }));
    }
    act(() => fakeBridge.emit('balance-updated', { wallet_id: 'default', timestamp: 1 }));
    await settle();
    expect(fakeBridge.callsOf('get_complete_state')).toHaveLength(7);

    const full = {
      available_sol: 1, balance_sol: 2, locked_sol: 1, losing_trades: 0, mode: 'real', open_trades: 1,
      realized_pnl: 0, timestamp: 5, total_trades: 1, unrealized_pnl: 0, win_rate: 0, winning_trades: 0,
    };
    act(() => fakeBridge.emit('balance-updated', full));
    expect(result.current).toMatchObject({ balanceSol: 2, mode: 'real', isReal: true });
    expect(fakeBridge.callsOf('get_complete_state')).toHaveLength(7);
  });

  it('keeps the numbers when a later fetch fails; a snapshot event clears the error, a P&L event does not', async () => {
    const { result } = await attach();
    answer = () => {
      throw 'Wallet not unlocked - please unlock wallet to view real balance';
    };
    act(() => result.current.refresh());
    await settle();
    expect(result.current).toMatchObject({
      balanceSol: 10,
      error: 'Wallet not unlocked - please unlock wallet to view real balance',
    });
    act(() => fakeBridge.emit('balance-pnl-update', { unrealized_pnl_sol: 0 }));
    expect(result.current).toMatchObject({ unrealizedPnl: 0, totalPnl: 0.3, error: expect.any(String) });
    act(() => fakeBridge.emit('realtime-balance-update', { locked_sol: 0, open_trades: 0 }));
    expect(result.current).toMatchObject({ lockedSol: 0, openTrades: 0, balanceSol: 10, error: null });
  });

  it('lets a fetch that ends after an event overwrite it, and drops one that ends after removal', async () => {
    const pending: ((value: unknown) => void)[] = [];
    answer = () => new Promise((resolve) => pending.push(resolve));
    const { result, unmount } = renderHook(() => useBalance());
    await settle();
    expect(result.current.loading).toBe(true);
    act(() => fakeBridge.emit('realtime-balance-update', { total_sol: 3 }));
    expect(result.current).toMatchObject({ balanceSol: 3, loading: false });
    await act(async () => pending[0](STATE));
    expect(result.current.balanceSol).toBe(10);

    act(() => result.current.refresh());
    await settle();
    unmount();
    await act(async () => pending[1]({ ...STATE, balanceSol: 99 }));
    expect(result.current.balanceSol).toBe(10);
  });

  it('keeps the subscriptions made before one fails, and removes them when it goes', async () => {
    fakeBridge.failingEvents.add('balance-initialized');
    const { unmount } = await attach();
    expect(fakeBridge.listenerCount()).toBe(4);
    expect(console.error).toHaveBeenCalledWith('❌ [useBalance] Failed to setup listeners:', 'cannot listen to balance-initialized');
    unmount();
    expect(fakeBridge.listenerCount()).toBe(0);
  });
});
