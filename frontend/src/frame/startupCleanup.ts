import { invoke, listen, type Unlisten } from '../bridge';

export const CLEANUP_CRITERIA = { minScore: 25, maxPriceDrop: -30, maxInactiveMinutes: 1, minAgeMinutes: 2 };

// Starts the back end's periodic cleanup and runs one full cleanup after the
// first cache refresh that lets it succeed. Returns the stop for the page's end.
export function startStartupCleanup(): () => void {
  let stopped = false;
  let running = false;
  let unlisten: Unlisten | null = null;

  invoke('start_automatic_cleanup').catch((failure) =>
    console.error('❌ [STARTUP] Failed to start periodic system:', failure),
  );

  const stopListening = () => {
    unlisten?.();
    unlisten = null;
  };

  listen('cache-refreshed', () => {
    if (running || stopped) return;
    running = true;
    invoke('unified_cleanup', CLEANUP_CRITERIA)
      .then(stopListening, (failure) => console.error('❌ [TEST] Manual cleanup test failed:', failure))
      .finally(() => {
        running = false;
      });
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    (failure) => console.error('❌ [STARTUP] Failed to initialize cleanup system:', failure),
  );

  return () => {
    stopped = true;
    stopListening();
  };
}
