import { useEffect, useState } from 'react';
import { attachConsumer, type ConsumerView } from './radarConsumer';
import type { RadarRow } from './rows';
import { useTokenStore } from './storeContext';

export interface RadarTokens {
  tokens: RadarRow[];
  isLoading: boolean;
  error: string | null;
  stats: { total: number };
}

const initialView: ConsumerView = { tokens: [], lastUpdate: null, initialized: false, isLoading: true, error: null };

export function useRadarTokens(): RadarTokens {
  const store = useTokenStore();
  const [view, setView] = useState<ConsumerView>(initialView);

  useEffect(() => attachConsumer(store, setView), [store]);

  return { tokens: view.tokens, isLoading: view.isLoading, error: view.error, stats: { total: view.tokens.length } };
}
