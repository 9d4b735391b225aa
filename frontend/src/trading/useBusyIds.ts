import { useCallback, useRef, useState } from 'react';

// One action per trade at a time: a second click while the first runs does
// nothing (in real mode a close is a sale). The ids under way are shown.
export function useBusyIds() {
  const held = useRef(new Set<string>());
  const [busyIds, setBusyIds] = useState<ReadonlySet<string>>(new Set());

  const mark = useCallback((id: string, busy: boolean) => {
    if (busy) held.current.add(id);
    else held.current.delete(id);
    setBusyIds(new Set(held.current));
  }, []);

  const runOnce = useCallback(
    async (id: string, action: () => Promise<void>) => {
      if (held.current.has(id)) return;
      mark(id, true);
      try {
        await action();
      } finally {
        mark(id, false);
      }
    },
    [mark],
  );

  return { busyIds, runOnce };
}
