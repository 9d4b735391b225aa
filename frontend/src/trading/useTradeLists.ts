import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../bridge';
import { failureText } from '../bridge/errors';
import { stopListening } from '../bridge/stopListening';
import { useTokenStore } from '../store/storeContext';
import { closePrice } from './priceMap';
import {
  PAGE_SIZE,
  activeTrades,
  closedTradeOf,
  isClosedStatus,
  withChange,
  withChanges,
  type ListChange,
  type Trade,
} from './tradeLists';
import { useBusyIds } from './useBusyIds';

export const UPDATE_DEBOUNCE_MS = 100;
export const SWEEP_INTERVAL_MS = 30_000;

export interface TradeLists {
  openTrades: Trade[];
  closedPage: Trade[];
  loading: boolean;
  currentPage: number;
  closedCount: number;
  pageLoading: boolean;
  busyIds: ReadonlySet<string>;
  loadPage(page: number): Promise<void>;
  closeTrade(trade: Trade): Promise<void>;
  deleteTrade(id: unknown): Promise<void>;
}

// The open trades and one page of closed trades, loaded by commands and kept
// current from the trade events while the view is shown.
export function useTradeLists(): TradeLists {
  const store = useTokenStore();
  const [openTrades, setOpenState] = useState<Trade[]>([]);
  const open = useRef<Trade[]>([]);
  const [closedPage, setClosedPage] = useState<Trade[]>([]);
  const [loading, setLoading] = useState(true);
  const [currentPage, setCurrentPage] = useState(0);
  const shownPage = useRef(0);
  const askedPage = useRef(0);
  const pageRequest = useRef(0);
  const loadRequest = useRef(0);
  const changesDuringLoad = useRef<ListChange[] | null>(null);
  const [closedCount, setClosedCount] = useState(0);
  const [pageLoading, setPageLoading] = useState(false);
  const { busyIds, runOnce } = useBusyIds();

  // Event handlers read the list between drawings, so it is held beside the state.
  const setOpen = useCallback((next: Trade[]) => {
    if (next === open.current) return;
    open.current = next;
    setOpenState(next);
  }, []);

  // A change is also kept for the full load under way, whose answer may predate it.
  const applyChange = useCallback(
    (change: ListChange) => {
      changesDuringLoad.current?.push(change);
      setOpen(withChange(open.current, change));
    },
    [setOpen],
  );

  // Only the latest request's answer is shown; the page it asks for counts from the asking.
  const loadPage = useCallback(async (p: number) => {
    const request = ++pageRequest.current;
    const latest = () => request === pageRequest.current;
    askedPage.current = p;
    setPageLoading(true);
    try {
      const answer = await invoke<unknown>('get_closed_trades_paginated', { page: p, pageSize: PAGE_SIZE });
      if (!latest()) return;
      setClosedPage(Array.isArray(answer) ? (answer as Trade[]) : []);
      shownPage.current = p;
      setCurrentPage(p);
    } catch (failure) {
      console.error('Failed to load closed trades:', failure);
      if (!latest()) return;
      setClosedPage([]);
      askedPage.current = shownPage.current;
    } finally {
      if (latest()) setPageLoading(false);
    }
  }, []);

  const fullLoad = useCallback(async () => {
    const request = ++loadRequest.current;
    const latest = () => request === loadRequest.current;
    const changes: ListChange[] = [];
    changesDuringLoad.current = changes;
    setLoading(true);
    try {
      const [trades, count] = await Promise.all([invoke<unknown>('get_open_trades'), invoke<unknown>('get_closed_trades_count')]);
      if (!latest()) return;
      changesDuringLoad.current = null;
      const replayed = withChanges(activeTrades(trades), changes);
      setOpen(replayed.list);
      setClosedCount((typeof count === 'number' ? count : 0) + replayed.closed);
      await loadPage(0);
    } catch (failure) {
      console.error('Failed to load trades:', failure);
    } finally {
      if (latest()) {
        changesDuringLoad.current = null;
        setLoading(false);
      }
    }
  }, [loadPage, setOpen]);

  // A close usually arrives twice ("closed-trade", "cache-trade-closed"): it counts once.
  const handleClosed = useCallback(
    (trade: Trade) => {
      if (trade.id === undefined || trade.id === null) return;
      const before = open.current;
      applyChange({ kind: 'closed', id: trade.id });
      if (open.current !== before) setClosedCount((count) => count + 1);
      if (askedPage.current === 0) void loadPage(0);
    },
    [applyChange, loadPage],
  );

  useEffect(() => {
    void fullLoad();
    let pendingUpdate: ReturnType<typeof setTimeout> | undefined;
    const handleUpdate = (payload: unknown) => {
      if (typeof payload !== 'object' || payload === null) return;
      const trade = payload as Trade;
      if (isClosedStatus(trade.status)) handleClosed(trade);
      else applyChange({ kind: 'updated', trade });
    };
    const subscriptions = [
      listen('new-trade', ({ payload }) => applyChange({ kind: 'opened', payload })),
      // One debounce for all trades: only the last update of a burst is handled.
      listen('trade-update', ({ payload }) => {
        clearTimeout(pendingUpdate);
        pendingUpdate = setTimeout(() => handleUpdate(payload), UPDATE_DEBOUNCE_MS);
      }),
      listen<Trade | null>('closed-trade', ({ payload }) => payload && handleClosed(payload)),
      listen('cache-trade-closed', ({ payload }) => {
        const trade = closedTradeOf(payload);
        if (trade) handleClosed(trade);
      }),
    ];
    Promise.all(subscriptions).catch((failure) => console.error('Failed to setup trade listeners:', failure));
    const sweep = setInterval(() => {
      const kept = activeTrades(open.current);
      if (kept.length !== open.current.length) setOpen(kept);
    }, SWEEP_INTERVAL_MS);
    return () => {
      clearTimeout(pendingUpdate);
      clearInterval(sweep);
      stopListening(...subscriptions);
    };
  }, [fullLoad, handleClosed, applyChange, setOpen]);

  const closeTrade = useCallback(
    (trade: Trade) =>
      runOnce(String(trade.id), async () => {
        try {
          await invoke('close_trade_by_id', {
            id: trade.id,
            sellPrice: closePrice(trade, { get: store.getRow }),
            sellPriceLegacy: null,
            timestamp: Date.now(),
          });
        } catch (failure) {
          window.alert(`Failed to close trade: ${failureText(failure, 'Unknown error')}`);
        }
      }),
    [runOnce],
  );

  const deleteTrade = useCallback(
    (id: unknown) =>
      runOnce(String(id), async () => {
        try {
          await invoke('delete_trade_by_id', { id });
        } catch (failure) {
          window.alert(`Failed to delete trade: ${failureText(failure)}`);
          return;
        }
        await fullLoad();
      }),
    [fullLoad, runOnce],
  );

  return { openTrades, closedPage, loading, currentPage, closedCount, pageLoading, busyIds, loadPage, closeTrade, deleteTrade };
}
