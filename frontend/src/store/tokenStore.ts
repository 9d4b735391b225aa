import { invoke, listen, type Unlisten } from '../bridge';
import { failureText } from '../bridge/errors';
import { applyChanges, type RadarChange, type RadarList } from './radarChanges';
import { isRow, type RadarRow } from './rows';

export interface StoreState {
  tokens: RadarRow[];
  lastUpdate: number | null;
  initialized: boolean;
  globallyInitializing: boolean;
}

export type StoreSubscriber = (state: StoreState) => void;

// What the store tells the consumers that are attached to its events.
export interface EventConsumer {
  setError(text: string | null): void;
}

export interface TokenStore {
  getState(): StoreState;
  // The row of a mint as the list holds it now.
  getRow(mint: string): RadarRow | undefined;
  // The radar's rows change only through its events.
  write(change: Partial<Omit<StoreState, 'tokens'>>): void;
  subscribe(subscriber: StoreSubscriber): () => void;
  // Subscribes the store to the radar events while at least one consumer is attached.
  attachEvents(consumer: EventConsumer): { ready: Promise<void>; detach: () => void };
  refresh(consumers: Iterable<EventConsumer>): Promise<void>;
}

export const RADAR_EVENTS = [
  'individual-token-update',
  'cache-tokens-updated',
  'cache-token-removed',
  'cache-tokens-removed',
  'cache-radar-sync',
  'global-cache-reset',
  'cache-force-refresh-after-cleanup',
  'cache-cleared',
] as const;

// How often the events held are applied while the page is hidden, when it draws no frames.
export const HIDDEN_APPLY_MS = 250;

export function createTokenStore(now: () => number = Date.now): TokenStore {
  let state: StoreState = { tokens: [], lastUpdate: null, initialized: false, globallyInitializing: false };
  let list: RadarList = { rows: [], byMint: new Map() };
  let held: RadarChange[] = [];
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const subscribers = new Map<number, StoreSubscriber>();
  let nextSubscriberId = 1;
  const consumers = new Set<EventConsumer>();
  let subscription: { ready: Promise<Unlisten[]> } | null = null;

  function notify(): void {
    for (const [id, subscriber] of [...subscribers]) {
      try {
        subscriber(state);
      } catch (failure) {
        subscribers.delete(id);
        console.error(`Error in callback ${id}:`, failure);
      }
    }
  }

  function write(change: Partial<StoreState>): void {
    state = { ...state, ...change };
    queueMicrotask(notify);
  }

  // The events of one frame are applied together: one new list, one notification.
  function applyHeld(): void {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = timer = null;
    const changes = held;
    held = [];
    list = applyChanges(list, changes);
    const last = changes[changes.length - 1];
    const reset = changes.some((change) => change.kind === 'reset');
    write({ tokens: list.rows, lastUpdate: last.at, ...(reset ? { initialized: true } : {}) });
  }

  // A hidden page draws no frames, so a timer stands in for a frame it skips.
  function hold(change: RadarChange): void {
    held.push(change);
    if (timer !== null) return;
    timer = setTimeout(applyHeld, HIDDEN_APPLY_MS);
    if (typeof requestAnimationFrame === 'function' && !document.hidden) frame = requestAnimationFrame(applyHeld);
  }

  function reset(): void {
    hold({ kind: 'reset', at: now() });
  }

  const handlers: Record<(typeof RADAR_EVENTS)[number], (payload: unknown) => void> = {
    'individual-token-update'(payload) {
      const row = isRecord(payload) && 'token' in payload ? payload.token : payload;
      if (!isRow(row)) return;
      const at = now();
      hold({ kind: 'update', row: { ...row, _lastUpdate: at }, at });
    },
    'cache-tokens-updated'(payload) {
      const rows = rowsOf(payload);
      if (rows.length > 0) hold({ kind: 'merge', rows, at: now() });
    },
    'cache-token-removed'(payload) {
      if (!isRecord(payload) || typeof payload.mint !== 'string') return;
      hold({ kind: 'remove', mints: new Set([payload.mint]), at: now() });
    },
    'cache-tokens-removed'(payload) {
      if (!isRecord(payload) || !Array.isArray(payload.mints)) return;
      const mints = new Set(payload.mints.filter((m): m is string => typeof m === 'string'));
      hold({ kind: 'remove', mints, at: now() });
    },
    'cache-radar-sync'(payload) {
      const rows = rowsOf(payload);
      if (rows.length > 0) hold({ kind: 'replace', rows, at: now() });
    },
    'global-cache-reset': reset,
    'cache-force-refresh-after-cleanup'() {
      void refresh(consumers);
    },
    'cache-cleared': reset,
  };

  async function refresh(targets: Iterable<EventConsumer>): Promise<void> {
    const told = [...targets];
    for (const consumer of told) consumer.setError(null);
    try {
      await invoke('refresh_radar_cache');
    } catch (failure) {
      console.error('❌ [RADAR-V2-CLEAN] Refresh failed:', failure);
      for (const consumer of told) consumer.setError(failureText(failure));
    }
  }

  function subscribeEvents(): Promise<Unlisten[]> {
    return Promise.allSettled(
      RADAR_EVENTS.map((event) => listen(event, ({ payload }) => handlers[event](payload))),
    ).then((results) => {
      const unlistens = results.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
      const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
      if (failed) {
        for (const unlisten of unlistens) unlisten();
        throw failed.reason;
      }
      return unlistens;
    });
  }

  return {
    getState: () => state,
    getRow: (mint) => list.byMint.get(mint),
    write,
    subscribe(subscriber) {
      const id = nextSubscriberId++;
      subscribers.set(id, subscriber);
      return () => subscribers.delete(id);
    },
    attachEvents(consumer) {
      consumers.add(consumer);
      if (!subscription) {
        const ready = subscribeEvents();
        const current = { ready };
        subscription = current;
        ready.catch(() => {
          if (subscription === current) subscription = null;
        });
      }
      const ready = subscription.ready.then(() => undefined);
      let attached = true;
      return {
        ready,
        detach() {
          if (!attached) return;
          attached = false;
          consumers.delete(consumer);
          if (consumers.size > 0 || !subscription) return;
          const ending = subscription;
          subscription = null;
          ending.ready.then((unlistens) => unlistens.forEach((unlisten) => unlisten()), () => undefined);
        },
      };
    },
    refresh,
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

// The rows of a list event's `tokens`; none when it carries no list.
function rowsOf(payload: unknown): RadarRow[] {
  return isRecord(payload) && Array.isArray(payload.tokens) ? payload.tokens.filter(isRow) : [];
}
