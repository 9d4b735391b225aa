import { useCallback, useEffect, useState } from 'react';
import { invoke, listen, type Unlisten } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import { attachConsumer } from './radarConsumer';
import type { RadarRow } from './rows';
import { useTokenStore } from './storeContext';

export interface DbStats {
  tokens: number;
  transactions: number;
}

// The frame and the views under it do not draw again with each radar change:
// the list is read by the radar view, one row through `useRadarRow`.
export interface Quorvel {
  isLoading: boolean;
  // The row of a mint as the store holds it when asked.
  getToken(mint: string): RadarRow | undefined;
  isInitialized: boolean;
  dbStats: DbStats;
}

const noStats: DbStats = { tokens: 0, transactions: 0 };

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

// A radar consumer whose reader follows only the end of loading.
function useRadarLoading(): boolean {
  const store = useTokenStore();
  const [isLoading, setLoading] = useState(true);
  useEffect(() => attachConsumer(store, (view) => setLoading(view.isLoading)), [store]);
  return isLoading;
}

export function useQuorvel(): Quorvel {
  const store = useTokenStore();
  const isLoading = useRadarLoading();
  const [statsGateOpen, setStatsGateOpen] = useState(false);
  const [dbStats, setDbStats] = useState<DbStats>(noStats);

  useEffect(() => {
    let active = true;
    const unlistens: Promise<Unlisten>[] = [];

    invoke('get_cache_stats').then(
      () => active && setStatsGateOpen(true),
      (failure) => {
        if (!active) return;
        console.error('Failed to get cache stats:', failure);
        setStatsGateOpen(true);
      },
    );
    unlistens.push(listen('cache-init-complete', () => setStatsGateOpen(true)));
    unlistens.push(
      listen('global-cache-reset', () => {
        setStatsGateOpen(false);
        setDbStats(noStats);
      }),
    );
    unlistens.push(
      listen<{ tokens?: unknown; transactions?: unknown }>('database-stats-update', ({ payload }) =>
        setDbStats({ tokens: count(payload?.tokens), transactions: count(payload?.transactions) }),
      ),
    );

    return () => {
      active = false;
      stopListening(...unlistens);
    };
  }, []);

  const getToken = useCallback((mint: string) => store.getRow(mint), [store]);

  return { isLoading, getToken, isInitialized: !isLoading && statsGateOpen, dbStats };
}
