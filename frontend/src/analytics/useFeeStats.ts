import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';

export interface FeeRecord {
  total_volume_sol?: number;
  total_buy_fees_sol?: number;
  total_sell_fees_sol?: number;
  total_fees_sol?: number;
  has_real_data?: boolean;
  average_fee_pct?: number;
  trades_with_data?: number;
  total_trades?: number;
}

// The fee card's record: the real fees of the closed trades, or in simulation
// the fee counters when those cannot be read. Loaded when shown, on each mode
// change and on demand; failures only log.
export function useFeeStats(isSimulation: boolean, mode: string): { fees: FeeRecord | null; load(): Promise<void> } {
  const [fees, setFees] = useState<FeeRecord | null>(null);
  const shown = useRef(true);
  const simulation = useRef(isSimulation);
  simulation.current = isSimulation;

  const hold = useCallback((record: unknown) => {
    if (shown.current) setFees((record ?? {}) as FeeRecord);
  }, []);

  const load = useCallback(async () => {
    try {
      hold(await invoke('get_quick_fee_stats'));
    } catch (failure) {
      console.error('❌ [FEES] Failed to load fee stats:', failure);
      if (!simulation.current) return;
      try {
        hold(await invoke('get_simulation_fee_stats'));
      } catch (fallbackFailure) {
        console.error('Failed to load simulation fee stats:', fallbackFailure);
      }
    }
  }, [hold]);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    void load();
  }, [load, mode]);

  return { fees, load };
}
