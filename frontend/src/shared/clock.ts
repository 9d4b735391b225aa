// One page clock that views read the time from: it moves every few seconds,
// so ages and rates keep moving while a token does not trade.
import { useSyncExternalStore } from 'react';

export const CLOCK_TICK_MS = 5_000;

let now = Date.now();
const readers = new Set<() => void>();
let timer: ReturnType<typeof setInterval> | null = null;

function subscribe(reader: () => void): () => void {
  readers.add(reader);
  if (timer === null) {
    now = Date.now();
    timer = setInterval(() => {
      now = Date.now();
      readers.forEach((read) => read());
    }, CLOCK_TICK_MS);
  }
  return () => {
    readers.delete(reader);
    if (readers.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

export function usePageClock(): number {
  return useSyncExternalStore(subscribe, () => now);
}
