import { useCallback, useSyncExternalStore } from 'react';
import type { RadarRow } from './rows';
import { useTokenStore } from './storeContext';

// The store's row of one mint: its reader draws again only when that row changes.
export function useRadarRow(mint: string): RadarRow | undefined {
  const store = useTokenStore();
  const read = useCallback(() => store.getRow(mint), [store, mint]);
  return useSyncExternalStore(store.subscribe, read);
}
