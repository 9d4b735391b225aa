import { invoke, listen, type Unlisten } from '../bridge';
import { failureText } from '../bridge/errors';
import { isRow, removeMints, sortByScore, uniqueByMint, upsertRow, type RadarRow } from './rows';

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
  write(change: Partial<StoreState>): void;
  subscribe(subscriber: StoreSubscriber): () => void;
  // Subscribes the store to the radar events while at least one consumer is attached.
  attachEvents(consumer: EventConsumer): { ready: Promise<void>; detach: () => void };
  refresh(consumers: Iterable<EventConsumer>): Promise<void>;
}

export const RADAR_EVENTS = [
  'individual-token-update',
  'cache-token-removed',
  'cache-tokens-removed',
  'cache-radar-sync',
  'global-cache-reset',
  'cache-force-refresh-after-cleanup',
  'cache-cleared',
] as const;

export function createTokenStore(now: () => number = Date.now): TokenStore {
  let state: StoreState = { tokens: [], lastUpdate: null, initialized: false, globallyInitializing: false };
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

  function reset(): void {
    write({ tokens: [], initialized: true, lastUpdate: now() });
  }

  const handlers: Record<(typeof RADAR_EVENTS)[number], (payload: unknown) => void> = {
    'individual-token-update'(payload) {
      const row = isRecord(payload) && 'token' in payload ? payload.token : payload;
      if (!isRow(row)) return;
      const stamp = now();
      write({ tokens: upsertRow(state.tokens, { ...row, _lastUpdate: stamp }), lastUpdate: stamp });
    },
    'cache-token-removed'(payload) {
      if (!isRecord(payload) || typeof payload.mint !== 'string') return;
      write({ tokens: removeMints(state.tokens, new Set([payload.mint])), lastUpdate: now() });
    },
    'cache-tokens-removed'(payload) {
      if (!isRecord(payload) || !Array.isArray(payload.mints)) return;
      const mints = new Set(payload.mints.filter((m): m is string => typeof m === 'string'));
      write({ tokens: removeMints(state.tokens, mints), lastUpdate: now() });
    },
    'cache-radar-sync'(payload) {
      if (!isRecord(payload) || !Array.isArray(payload.tokens)) return;
      const rows = payload.tokens.filter(isRow);
      if (rows.length === 0) return;
      write({ tokens: sortByScore(uniqueByMint(rows)), lastUpdate: now() });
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
