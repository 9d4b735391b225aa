import { useCallback, useEffect, useState } from 'react';
import { invoke, listen, type Unlisten } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import type { RadarRow } from './rows';
import { useRadarTokens } from './useRadarTokens';

export interface DbStats {
  tokens: number;
  transactions: number;
}

export interface Quorvel {
  tokens: RadarRow[];
  isLoading: boolean;
  getToken(mint: string): RadarRow | undefined;
  isInitialized: boolean;
  dbStats: DbStats;
}

const noStats: DbStats = { tokens: 0, transactions: 0 };

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function useQuorvel(): Quorvel {
  const { tokens, isLoading } = useRadarTokens();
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

  const getToken = useCallback((mint: string) => tokens.find((row) => row.mint === mint), [tokens]);

  return { tokens, isLoading, getToken, isInitialized: !isLoading && statsGateOpen, dbStats };
}
