import { useEffect, useState } from 'react';

// False while a view is drawn for the first time, true from the pass after it is
// on screen; a new view name or new dependencies start the cycle again.
export function useViewMount(viewName: string, dependencies: readonly unknown[] = []): boolean {
  const key = JSON.stringify([viewName, dependencies]);
  const [mountedKey, setMountedKey] = useState<string | null>(null);

  useEffect(() => {
    setMountedKey(key);
  }, [key]);

  return mountedKey === key;
}
