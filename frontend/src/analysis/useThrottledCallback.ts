import { useCallback, useEffect, useRef } from 'react';

// The first call of a burst runs at once, the last one when the interval since the last run is over.
export function useThrottledCallback<A extends unknown[]>(operation: (...args: A) => void, interval: number): (...args: A) => void {
  const lastRun = useRef(0);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(operation);
  latest.current = operation;

  useEffect(
    () => () => {
      if (pending.current) clearTimeout(pending.current);
    },
    [],
  );

  return useCallback(
    (...args: A) => {
      const since = Date.now() - lastRun.current;
      if (pending.current) clearTimeout(pending.current);
      pending.current = null;
      if (since >= interval) {
        lastRun.current = Date.now();
        latest.current(...args);
        return;
      }
      pending.current = setTimeout(() => {
        pending.current = null;
        lastRun.current = Date.now();
        latest.current(...args);
      }, interval - since);
    },
    [interval],
  );
}
