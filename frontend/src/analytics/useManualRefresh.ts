import { useCallback, useRef, useState } from 'react';
import { invoke } from '../bridge';

// The panel's Refresh: in real mode the chain's balance is read into a new
// snapshot first, and a failure there skips the rest. One run at a time.
export function useManualRefresh(isSimulationLabel: boolean, steps: { refreshBalance(): void; reload(): Promise<unknown> }) {
  const [refreshing, setRefreshing] = useState(false);
  const running = useRef(false);

  const refresh = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setRefreshing(true);
    try {
      if (!isSimulationLabel) await invoke('force_balance_snapshot_refresh');
      steps.refreshBalance();
      await steps.reload();
    } catch (failure) {
      console.error('❌ Manual balance refresh failed:', failure);
    } finally {
      running.current = false;
      setRefreshing(false);
    }
  }, [isSimulationLabel, steps]);

  return { refreshing, refresh };
}
