import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';
import { isIncomplete, type RadarRow } from './rows';
import type { StoreState, TokenStore } from './tokenStore';

export interface ConsumerView {
  tokens: RadarRow[];
  lastUpdate: number | null;
  initialized: boolean;
  isLoading: boolean;
  error: string | null;
}

export const STARTUP_FALLBACK_MS = 10_000;
export const FIRST_REFRESH_CHECK_MS = 2_000;
export const REFRESH_CHECK_INTERVAL_MS = 600_000;
const STALE_AFTER_MS = 300_000;

export function needsRefresh(state: StoreState, now: number): boolean {
  if (state.tokens.some(isIncomplete)) return true;
  if (state.lastUpdate === null || now - state.lastUpdate > STALE_AFTER_MS) return true;
  return state.initialized && state.tokens.length === 0;
}

// One reader of the token store: follows its changes, runs the radar start-up
// when the store has nothing to offer, and checks now and then whether the
// list needs a refresh. Once detached, nothing it started changes it any more.
export function attachConsumer(
  store: TokenStore,
  onChange: (view: ConsumerView) => void,
  now: () => number = Date.now,
): () => void {
  let view: ConsumerView = { tokens: [], lastUpdate: null, initialized: false, isLoading: true, error: null };
  let attached = true;
  let runningStartup = false;
  let startupFallback: ReturnType<typeof setTimeout> | null = null;
  let refreshInterval: ReturnType<typeof setInterval> | null = null;

  function update(change: Partial<ConsumerView>): void {
    if (!attached) return;
    view = { ...view, ...change };
    onChange(view);
  }

  const consumer = { setError: (text: string | null) => update({ error: text }) };

  const unsubscribe = store.subscribe((state) =>
    update({
      tokens: state.tokens,
      lastUpdate: state.lastUpdate,
      initialized: state.initialized,
      isLoading: !state.initialized,
    }),
  );
  const events = store.attachEvents(consumer);

  function finishStartup(): void {
    if (startupFallback) clearTimeout(startupFallback);
    startupFallback = null;
    runningStartup = false;
    store.write({ initialized: true, globallyInitializing: false });
    update({ isLoading: false });
  }

  async function runStartup(): Promise<void> {
    runningStartup = true;
    store.write({ globallyInitializing: true });
    update({ error: null });
    startupFallback = setTimeout(finishStartup, STARTUP_FALLBACK_MS);
    try {
      await invoke('initialize_anti_spam_cache');
      if (!attached) return;
      await invoke('start_radar_live_updates');
    } catch (failure) {
      if (!attached) return;
      console.error('❌ [RADAR-V2-CLEAN] Initialization failed:', failure);
      update({ error: failureText(failure) });
    }
    if (attached) finishStartup();
  }

  async function checkRefresh(): Promise<void> {
    if (!needsRefresh(store.getState(), now())) return;
    await store.refresh([consumer]);
  }

  const firstCheck = setTimeout(() => {
    void checkRefresh();
    refreshInterval = setInterval(() => void checkRefresh(), REFRESH_CHECK_INTERVAL_MS);
  }, FIRST_REFRESH_CHECK_MS);

  events.ready.then(
    () => {
      if (!attached) return;
      const state = store.getState();
      if (state.initialized && state.tokens.length > 0) {
        update({ tokens: state.tokens, lastUpdate: state.lastUpdate, initialized: true, isLoading: false });
      } else if (!state.globallyInitializing) {
        void runStartup();
      }
    },
    (failure) => {
      if (!attached) return;
      console.error('❌ [RADAR-V2-CLEAN] Failed to setup listeners:', failure);
      update({ error: failureText(failure), isLoading: false });
    },
  );

  return () => {
    if (!attached) return;
    attached = false;
    clearTimeout(firstCheck);
    if (refreshInterval) clearInterval(refreshInterval);
    if (startupFallback) clearTimeout(startupFallback);
    // A start-up left unfinished would keep every later consumer waiting.
    if (runningStartup) store.write({ globallyInitializing: false });
    unsubscribe();
    events.detach();
  };
}
