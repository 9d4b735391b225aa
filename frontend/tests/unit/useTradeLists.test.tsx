import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Trade } from '../../src/trading/tradeLists';
import { useTradeLists } from '../../src/trading/useTradeLists';
import { fakeBridge } from './fakeBridge';

const A: Trade = { id: 'sim-a', mint: 'MA', status: 'open', currentPrice: 1, pnl: 0 };
const B: Trade = { id: 'sim-b', mint: 'MB', status: 'open', currentPrice: 1, pnl: 0 };
const C: Trade = { id: 'sim-c', mint: 'MC', status: 'open', currentPrice: 1, pnl: 0 };

interface Held {
  args: Record<string, unknown>;
  resolve(value: unknown): void;
}

// Every call of `cmd` waits until the test answers it.
function holdAnswers(cmd: string): Held[] {
  const held: Held[] = [];
  fakeBridge.answer(cmd, (args) => new Promise((resolve) => held.push({ args, resolve })));
  return held;
}

const closedRows = (page: number) => [{ id: `closed-${page}`, status: 'closed' }];
const ids = (trades: Trade[]) => trades.map((t) => t.id);

function answerLists(open: Trade[], count: number): void {
  fakeBridge.answer('get_open_trades', () => open);
  fakeBridge.answer('get_closed_trades_count', () => count);
}

describe('useTradeLists', () => {
  it('subscribes to the trade events in order while shown, and loads from commands alone when that fails', async () => {
    fakeBridge.answer('get_open_trades', () => null);
    fakeBridge.answer('get_closed_trades_count', () => null);
    fakeBridge.answer('get_closed_trades_paginated', () => ({ trades: [] }));
    const shown = renderHook(() => useTradeLists());
    await waitFor(() => expect(shown.result.current.loading).toBe(false));
    expect(fakeBridge.listenedEvents()).toEqual(['new-trade', 'trade-update', 'closed-trade', 'cache-trade-closed']);
    // No answer counts as empty lists.
    expect(shown.result.current).toMatchObject({ openTrades: [], closedPage: [], closedCount: 0 });
    shown.unmount();
    await waitFor(() => expect(fakeBridge.listenerCount()).toBe(0));

    fakeBridge.failingEvents.add('trade-update');
    fakeBridge.answer('get_open_trades', () => [{ id: 'sim-1', status: 'open' }]);
    const again = renderHook(() => useTradeLists());
    await waitFor(() => expect(again.result.current.openTrades).toEqual([{ id: 'sim-1', status: 'open' }]));
    expect(console.error).toHaveBeenCalledWith('Failed to setup trade listeners:', 'cannot listen to trade-update');
  });

  it('keeps the closes and the new trades that arrive while the full load runs', async () => {
    const open = holdAnswers('get_open_trades');
    fakeBridge.answer('get_closed_trades_count', () => 3);
    fakeBridge.answer('get_closed_trades_paginated', () => []);
    const { result } = renderHook(() => useTradeLists());
    await waitFor(() => expect(open).toHaveLength(1));
    act(() => {
      fakeBridge.emit('closed-trade', { ...A, status: 'closed' });
      fakeBridge.emit('cache-trade-closed', { trade_id: A.id, closed_trade: { ...A, status: 'closed' }, timestamp: 1 });
      fakeBridge.emit('new-trade', C);
    });
    // The answer was made before the close: it still lists A.
    open[0].resolve([A, B]);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(ids(result.current.openTrades)).toEqual(['sim-c', 'sim-b']);
    expect(result.current.closedCount).toBe(4);
  });

  it('shows only the page asked for last, and keeps loading until its answer', async () => {
    answerLists([], 120);
    const pages = holdAnswers('get_closed_trades_paginated');
    const { result } = renderHook(() => useTradeLists());
    await waitFor(() => expect(pages).toHaveLength(1));
    pages[0].resolve(closedRows(0));
    await waitFor(() => expect(result.current.loading).toBe(false));

    let older!: Promise<void>;
    let newer!: Promise<void>;
    act(() => {
      older = result.current.loadPage(2);
      newer = result.current.loadPage(1);
    });
    await waitFor(() => expect(pages).toHaveLength(3));
    pages[1].resolve(closedRows(2));
    await act(() => older);
    expect(result.current).toMatchObject({ currentPage: 0, closedPage: closedRows(0), pageLoading: true });
    pages[2].resolve(closedRows(1));
    await act(() => newer);
    expect(result.current).toMatchObject({ currentPage: 1, closedPage: closedRows(1), pageLoading: false });
  });

  it('reloads the first page on a close only when the first page is the one asked for', async () => {
    answerLists([A], 120);
    const pages = holdAnswers('get_closed_trades_paginated');
    const asked = () => fakeBridge.callsOf('get_closed_trades_paginated').map((c) => c.args.page);
    const { result } = renderHook(() => useTradeLists());
    await waitFor(() => expect(pages).toHaveLength(1));
    pages[0].resolve(closedRows(0));
    await waitFor(() => expect(result.current.loading).toBe(false));

    act(() => void result.current.loadPage(2));
    act(() => fakeBridge.emit('closed-trade', { ...A, status: 'closed' }));
    expect(asked()).toEqual([0, 2]);
    await waitFor(() => expect(pages).toHaveLength(2));
    pages[1].resolve(closedRows(2));
    await waitFor(() => expect(result.current.pageLoading).toBe(false));
    expect(result.current).toMatchObject({ currentPage: 2, closedPage: closedRows(2), closedCount: 121, openTrades: [] });

    act(() => void result.current.loadPage(0));
    act(() => fakeBridge.emit('closed-trade', { id: 'sim-z', status: 'closed' }));
    expect(asked()).toEqual([0, 2, 0, 0]);
  });

  it('takes the answer of the later full load when two deletes run close together', async () => {
    const open = holdAnswers('get_open_trades');
    fakeBridge.answer('get_closed_trades_count', () => 2);
    fakeBridge.answer('get_closed_trades_paginated', () => []);
    fakeBridge.answer('delete_trade_by_id', () => 1);
    const { result } = renderHook(() => useTradeLists());
    await waitFor(() => expect(open).toHaveLength(1));
    open[0].resolve([A, B]);
    await waitFor(() => expect(result.current.loading).toBe(false));

    let deletes!: Promise<void[]>;
    act(() => {
      deletes = Promise.all([result.current.deleteTrade('closed-1'), result.current.deleteTrade('closed-2')]);
    });
    await waitFor(() => expect(open).toHaveLength(3));
    open[2].resolve([B]);
    open[1].resolve([A, B]);
    await act(() => deletes);
    expect(result.current.loading).toBe(false);
    expect(ids(result.current.openTrades)).toEqual(['sim-b']);
  });

  it('deletes a trade once while its delete runs', async () => {
    answerLists([], 1);
    fakeBridge.answer('get_closed_trades_paginated', () => closedRows(0));
    const deletes = holdAnswers('delete_trade_by_id');
    const sent = () => fakeBridge.callsOf('delete_trade_by_id').map((c) => c.args);
    const { result } = renderHook(() => useTradeLists());
    await waitFor(() => expect(result.current.loading).toBe(false));
    let first!: Promise<void>;
    act(() => {
      first = result.current.deleteTrade('closed-0');
      void result.current.deleteTrade('closed-0');
    });
    expect(sent()).toEqual([{ id: 'closed-0' }]);
    expect(result.current.busyIds.has('closed-0')).toBe(true);
    await waitFor(() => expect(deletes).toHaveLength(1));
    deletes[0].resolve(1);
    await act(() => first);
    expect(result.current.busyIds.size).toBe(0);
    act(() => void result.current.deleteTrade('closed-0'));
    expect(sent()).toHaveLength(2);
  });
});

describe('the shared trade-update debounce', () => {
  it('handles only the last update of a burst, 100 ms after it', async () => {
    vi.useFakeTimers();
    answerLists([A, B], 0);
    fakeBridge.answer('get_closed_trades_paginated', () => []);
    const { result } = renderHook(() => useTradeLists());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ids(result.current.openTrades)).toEqual(['sim-a', 'sim-b']);
    const moved = { ...B, currentPrice: 2 };

    act(() => fakeBridge.emit('trade-update', { ...A, status: 'closed' }));
    await act(() => vi.advanceTimersByTimeAsync(50));
    act(() => fakeBridge.emit('trade-update', moved));
    await act(() => vi.advanceTimersByTimeAsync(99));
    expect(result.current.openTrades).toEqual([A, B]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.openTrades).toEqual([A, moved]);
    expect(result.current.closedCount).toBe(0);

    act(() => fakeBridge.emit('trade-update', { ...A, status: 'stemps' }));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(result.current.openTrades).toEqual([moved]);
    expect(result.current.closedCount).toBe(1);
  });
});
