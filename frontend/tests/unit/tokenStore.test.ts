import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { attachConsumer, needsRefresh, type ConsumerView } from '../../src/store/radarConsumer';
import type { RadarRow } from '../../src/store/rows';
import { HIDDEN_APPLY_MS, createTokenStore, type StoreState, type TokenStore } from '../../src/store/tokenStore';
import { fakeBridge } from './fakeBridge';

const row = (mint: string, score: number, extra: Partial<RadarRow> = {}): RadarRow => ({
  mint,
  comprehensive_score: score,
  buy_count_1m: 1,
  sell_count_1m: 1,
  total_buy_count: 3,
  total_sell_count: 2,
  ...extra,
});

const mints = (rows: RadarRow[]) => rows.map((r) => r.mint);

interface Reader {
  view: () => ConsumerView;
  detach: () => void;
}

function attach(store: TokenStore): Reader {
  let latest: ConsumerView | null = null;
  const detach = attachConsumer(store, (v) => (latest = v));
  return {
    view: () => latest ?? { tokens: [], lastUpdate: null, initialized: false, isLoading: true, error: null },
    detach,
  };
}

// Events are applied at the next animation frame.
const settle = () => vi.advanceTimersByTimeAsync(16);

function answerStartup(): void {
  fakeBridge.answer('initialize_anti_spam_cache', () => 'Anti-spam metadata cache initialized successfully');
  fakeBridge.answer('start_radar_live_updates', () => null);
}

let store: TokenStore;
let readers: Reader[];

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  store = createTokenStore();
  readers = [];
});

afterEach(() => {
  for (const reader of readers) reader.detach();
});

function reader(): Reader {
  const r = attach(store);
  readers.push(r);
  return r;
}

describe('token list from events', () => {
  it('keeps one row per mint, carrying the last update and its stamp', async () => {
    answerStartup();
    const r = reader();
    await settle();
    fakeBridge.emit('individual-token-update', row('A', 50, { name: 'first' }));
    await vi.advanceTimersByTimeAsync(1000);
    const arrived = Date.now();
    fakeBridge.emit('individual-token-update', { token: row('A', 50, { name: 'second' }) });
    await settle();
    expect(r.view().tokens).toHaveLength(1);
    expect(r.view().tokens[0].name).toBe('second');
    expect(r.view().tokens[0]._lastUpdate).toBe(arrived);
    expect(r.view().lastUpdate).toBe(arrived);
  });

  it.each([
    {
      name: 'a higher score moves a row up',
      start: [row('A', 80), row('B', 50), row('C', 20)],
      update: row('C', 90),
      order: ['C', 'A', 'B'],
    },
    {
      name: 'equal scores keep their order',
      start: [row('A', 50), row('B', 50), row('C', 50)],
      update: row('B', 50, { name: 'changed' }),
      order: ['A', 'B', 'C'],
    },
    {
      name: 'a new row goes behind the rows of its score',
      start: [row('A', 50), row('B', 50), row('C', 10)],
      update: row('D', 50),
      order: ['A', 'B', 'D', 'C'],
    },
    {
      name: 'a row without a score counts 0',
      start: [row('A', 5), row('B', 1)],
      update: { mint: 'C' },
      order: ['A', 'B', 'C'],
    },
  ])('$name', async ({ start, update, order }) => {
    answerStartup();
    const r = reader();
    await settle();
    fakeBridge.emit('cache-radar-sync', { tokens: start });
    fakeBridge.emit('individual-token-update', update);
    await settle();
    expect(mints(r.view().tokens)).toEqual(order);
  });

  it.each([
    { name: 'removal of one mint', event: 'cache-token-removed', payload: { mint: 'B' }, left: ['A', 'C'] },
    { name: 'removal of several mints', event: 'cache-tokens-removed', payload: { mints: ['A', 'C'] }, left: ['B'] },
    { name: 'removal without a mint', event: 'cache-token-removed', payload: {}, left: ['A', 'B', 'C'] },
    { name: 'removal without a mint list', event: 'cache-tokens-removed', payload: null, left: ['A', 'B', 'C'] },
    { name: 'an empty sync', event: 'cache-radar-sync', payload: { tokens: [] }, left: ['A', 'B', 'C'] },
    { name: 'a sync without rows', event: 'cache-radar-sync', payload: {}, left: ['A', 'B', 'C'] },
    { name: 'a sync with rows', event: 'cache-radar-sync', payload: { tokens: [row('Z', 1), row('Y', 2)] }, left: ['Y', 'Z'] },
    { name: 'an update without a mint', event: 'individual-token-update', payload: { token: { name: 'x' } }, left: ['A', 'B', 'C'] },
    { name: 'a cache update without rows', event: 'cache-tokens-updated', payload: { updated_mints: ['A'] }, left: ['A', 'B', 'C'] },
    {
      name: 'a cache update merging rows by mint',
      event: 'cache-tokens-updated',
      payload: { tokens: [row('D', 2.5), row('A', 0.5)], updated_mints: ['D'], updated_count: 1 },
      left: ['D', 'B', 'C', 'A'],
    },
    {
      name: 'a cache update listing a mint twice',
      event: 'cache-tokens-updated',
      payload: { tokens: [row('D', 0.2), row('A', 0.5), row('D', 4), row('E', 0.1)] },
      left: ['D', 'B', 'C', 'A', 'E'],
    },
    { name: 'a cache reset', event: 'global-cache-reset', payload: null, left: [] },
    { name: 'a cleared cache', event: 'cache-cleared', payload: null, left: [] },
  ])('$name', async ({ event, payload, left }) => {
    answerStartup();
    const r = reader();
    await settle();
    fakeBridge.emit('cache-radar-sync', { tokens: [row('A', 3), row('B', 2), row('C', 1)] });
    fakeBridge.emit(event, payload);
    await settle();
    expect(mints(r.view().tokens)).toEqual(left);
  });

  it('drops a removed token for every reader, also one attached afterwards', async () => {
    answerStartup();
    const first = reader();
    const second = reader();
    await settle();
    fakeBridge.emit('cache-radar-sync', { tokens: [row('A', 3), row('B', 2)] });
    fakeBridge.emit('cache-token-removed', { mint: 'A' });
    await settle();
    const later = reader();
    await settle();
    for (const r of [first, second, later]) expect(mints(r.view().tokens)).toEqual(['B']);
  });

  it('applies each event once, however many readers are attached', async () => {
    answerStartup();
    reader();
    reader();
    await settle();
    expect(fakeBridge.listenerCount('individual-token-update')).toBe(1);
    fakeBridge.emit('cache-force-refresh-after-cleanup');
    await settle();
    expect(fakeBridge.callsOf('refresh_radar_cache')).toHaveLength(1);
  });

  it('stops listening when the last reader detaches', async () => {
    answerStartup();
    const a = reader();
    const b = reader();
    await settle();
    a.detach();
    await settle();
    expect(fakeBridge.listenerCount()).toBeGreaterThan(0);
    b.detach();
    await settle();
    expect(fakeBridge.listenerCount()).toBe(0);
  });

  it('keeps one row of a mint that a sync lists twice', async () => {
    answerStartup();
    const r = reader();
    await settle();
    fakeBridge.emit('cache-radar-sync', { tokens: [row('A', 0), row('B', 0), row('B', 9)] });
    await settle();
    expect(mints(r.view().tokens)).toEqual(['B', 'A']);
  });
});

describe('radar start-up', () => {
  it('sends both commands in order and ends loading on their answers', async () => {
    answerStartup();
    const r = reader();
    await settle();
    expect(fakeBridge.calls.map((c) => c.cmd)).toEqual(['initialize_anti_spam_cache', 'start_radar_live_updates']);
    expect(r.view()).toMatchObject({ isLoading: false, initialized: true, error: null });
    expect(store.getState().globallyInitializing).toBe(false);
  });

  it('ends loading after 10 s when the radar start never answers', async () => {
    fakeBridge.answer('initialize_anti_spam_cache', () => 'ok');
    const r = reader();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(r.view().isLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.view().isLoading).toBe(false);
    expect(store.getState()).toMatchObject({ initialized: true, globallyInitializing: false });
  });

  it.each([
    { failing: 'initialize_anti_spam_cache', sent: ['initialize_anti_spam_cache'] },
    { failing: 'start_radar_live_updates', sent: ['initialize_anti_spam_cache', 'start_radar_live_updates'] },
  ])('a failure of $failing becomes the error and still ends loading', async ({ failing, sent }) => {
    answerStartup();
    fakeBridge.answer(failing, () => {
      throw 'Database pool not available after 5 seconds - app initialization incomplete';
    });
    const r = reader();
    await settle();
    expect(fakeBridge.calls.map((c) => c.cmd)).toEqual(sent);
    expect(r.view()).toMatchObject({
      isLoading: false,
      initialized: true,
      error: 'Database pool not available after 5 seconds - app initialization incomplete',
    });
    expect(console.error).toHaveBeenCalledWith(
      '❌ [RADAR-V2-CLEAN] Initialization failed:',
      'Database pool not available after 5 seconds - app initialization incomplete',
    );
  });

  it('runs again for a reader that finds the store initialized but empty', async () => {
    answerStartup();
    reader();
    await settle();
    reader();
    await settle();
    expect(fakeBridge.callsOf('initialize_anti_spam_cache')).toHaveLength(2);
    expect(fakeBridge.callsOf('start_radar_live_updates')).toHaveLength(2);
  });

  it('is not run by a reader that finds rows', async () => {
    answerStartup();
    reader();
    await settle();
    fakeBridge.emit('individual-token-update', row('A', 10));
    await settle();
    const later = reader();
    await settle();
    expect(fakeBridge.callsOf('start_radar_live_updates')).toHaveLength(1);
    expect(later.view()).toMatchObject({ isLoading: false, initialized: true });
    expect(mints(later.view().tokens)).toEqual(['A']);
  });

  it('runs once while one is under way; the waiting reader follows its end', async () => {
    fakeBridge.answer('initialize_anti_spam_cache', () => 'ok');
    let release!: () => void;
    fakeBridge.answer('start_radar_live_updates', () => new Promise<void>((r) => (release = r)));
    reader();
    await settle();
    const waiting = reader();
    await settle();
    expect(fakeBridge.callsOf('initialize_anti_spam_cache')).toHaveLength(1);
    expect(waiting.view().isLoading).toBe(true);
    release();
    await settle();
    expect(waiting.view().isLoading).toBe(false);
  });

  it('a reader that leaves mid start-up lets the next reader start again, and its late answer changes nothing', async () => {
    fakeBridge.answer('initialize_anti_spam_cache', () => 'ok');
    let release!: () => void;
    fakeBridge.answer('start_radar_live_updates', () => new Promise<void>((r) => (release = r)));
    const leaving = reader();
    await settle();
    leaving.detach();
    const before = leaving.view();
    const next = reader();
    await settle();
    expect(fakeBridge.callsOf('initialize_anti_spam_cache')).toHaveLength(2);
    release();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(leaving.view()).toBe(before);
    expect(next.view().isLoading).toBe(false);
  });
});

describe('events of one frame', () => {
  type Burst = [event: string, payload: unknown][];
  const sync = (...rows: RadarRow[]): Burst[number] => ['cache-radar-sync', { tokens: rows }];
  const update = (r: RadarRow): Burst[number] => ['individual-token-update', r];

  // The list after each event of the burst is applied in a frame of its own, and
  // after all of them are applied in one frame, with the notifications each way.
  async function applied(burst: Burst, oneFrame: boolean): Promise<{ rows: RadarRow[]; notifications: number }> {
    const own = createTokenStore(() => 1_700_000_000_000);
    let notifications = 0;
    const unsubscribe = own.subscribe(() => notifications++);
    const events = own.attachEvents({ setError: () => undefined });
    await events.ready;
    for (const [event, payload] of burst) {
      fakeBridge.emit(event, payload);
      if (!oneFrame) await settle();
    }
    await settle();
    events.detach();
    unsubscribe();
    return { rows: own.getState().tokens, notifications };
  }

  it.each<{ name: string; burst: Burst }>([
    {
      name: 'updates that move rows down, up and back onto equal scores',
      burst: [
        sync(row('A', 50), row('B', 50), row('C', 50), row('D', 10)),
        update(row('A', 40)),
        update(row('A', 50)),
        update(row('D', 50)),
        update(row('C', 60)),
        update(row('C', 50)),
        update(row('E', 50)),
        update({ mint: 'F' }),
      ],
    },
    {
      name: 'updates around removals and a second sync',
      burst: [
        sync(row('A', 30), row('B', 20), row('C', 10)),
        update(row('B', 35)),
        ['cache-token-removed', { mint: 'A' }],
        update(row('A', 20)),
        ['cache-tokens-removed', { mints: ['B', 'Z'] }],
        ['cache-tokens-updated', { tokens: [row('D', 20), row('C', 25)] }],
        update(row('D', 25)),
        sync(row('X', 5), row('C', 10), row('A', 20)),
        update(row('X', 20)),
        ['cache-tokens-updated', { tokens: [row('Y', 20), row('A', 20)] }],
      ],
    },
    {
      name: 'a reset between updates',
      burst: [
        sync(row('A', 30), row('B', 20)),
        update(row('C', 25)),
        ['global-cache-reset', null],
        update(row('B', 20)),
        update(row('D', 20)),
        ['cache-cleared', null],
        update(row('E', 1)),
      ],
    },
  ])('$name give the list of one event a frame, with one notification', async ({ burst }) => {
    const oneByOne = await applied(burst, false);
    const together = await applied(burst, true);
    expect(mints(together.rows)).toEqual(mints(oneByOne.rows));
    expect(together.rows).toEqual(oneByOne.rows);
    expect(together.notifications).toBe(1);
  });

  it('keeps the objects of rows that did not change', async () => {
    answerStartup();
    const r = reader();
    await settle();
    fakeBridge.emit('cache-radar-sync', { tokens: [row('A', 30), row('B', 20), row('C', 10)] });
    await settle();
    const [a, , c] = r.view().tokens;
    fakeBridge.emit('individual-token-update', row('B', 40));
    await settle();
    const b = r.view().tokens[0];
    expect(mints(r.view().tokens)).toEqual(['B', 'A', 'C']);
    expect(r.view().tokens[1]).toBe(a);
    expect(r.view().tokens[2]).toBe(c);
    expect(store.getRow('B')).toBe(b);

    // A removal copies the list but none of the rows it keeps.
    fakeBridge.emit('cache-token-removed', { mint: 'A' });
    await settle();
    expect(r.view().tokens).toEqual([b, c]);
    expect(r.view().tokens[0]).toBe(b);
    expect(r.view().tokens[1]).toBe(c);
    expect(store.getRow('A')).toBeUndefined();
  });

  it('applies the events of a hidden page at a short interval, as it draws no frames', async () => {
    vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    answerStartup();
    const r = reader();
    await settle();
    fakeBridge.emit('individual-token-update', row('A', 10));
    await vi.advanceTimersByTimeAsync(HIDDEN_APPLY_MS - 1);
    expect(r.view().tokens).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(mints(r.view().tokens)).toEqual(['A']);
  });
});

describe('store notifications', () => {
  it('drop a subscriber whose callback fails, after the writer has returned', async () => {
    const seen: StoreState[] = [];
    store.subscribe(() => {
      throw new Error('broken reader');
    });
    store.subscribe((state) => seen.push(state));
    store.write({ initialized: true });
    expect(seen).toHaveLength(0);
    await settle();
    store.write({ initialized: false });
    await settle();
    expect(seen.map((s) => s.initialized)).toEqual([true, false]);
    expect(console.error).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith('Error in callback 1:', new Error('broken reader'));
  });

  it('a failed subscription becomes the reader error and ends loading', async () => {
    fakeBridge.failingEvents.add('cache-radar-sync');
    answerStartup();
    const r = reader();
    await settle();
    expect(r.view()).toMatchObject({ isLoading: false, error: 'cannot listen to cache-radar-sync' });
    expect(console.error).toHaveBeenCalledWith('❌ [RADAR-V2-CLEAN] Failed to setup listeners:', 'cannot listen to cache-radar-sync');
    expect(fakeBridge.callsOf('initialize_anti_spam_cache')).toHaveLength(0);
    expect(fakeBridge.listenerCount()).toBe(0);
  });
});

describe('automatic refresh check', () => {
  const fresh = 1_700_000_000_000;
  it.each([
    { name: 'a complete list updated 299 s ago', tokens: [row('A', 10)], age: 299_000, refresh: false },
    { name: 'a complete list updated 301 s ago', tokens: [row('A', 10)], age: 301_000, refresh: true },
    { name: 'a list never updated', tokens: [row('A', 10)], age: null, refresh: true },
    { name: 'a row scored 0', tokens: [row('A', 0)], age: 0, refresh: true },
    { name: 'a row without score', tokens: [row('A', 10, { comprehensive_score: null })], age: 0, refresh: true },
    {
      name: 'a row without minute counts',
      tokens: [row('A', 10, { buy_count_1m: undefined, sell_count_1m: undefined })],
      age: 0,
      refresh: true,
    },
    { name: 'a row with one minute count', tokens: [row('A', 10, { buy_count_1m: undefined })], age: 0, refresh: false },
    {
      name: 'a row without total counts',
      tokens: [row('A', 10, { total_buy_count: null, total_sell_count: null })],
      age: 0,
      refresh: true,
    },
    { name: 'an empty list once initialized', tokens: [], age: 0, refresh: true, initialized: true },
    { name: 'an empty list before initialization', tokens: [], age: 0, refresh: false, initialized: false },
  ])('$name: refresh $refresh', ({ tokens, age, refresh, initialized = true }) => {
    const state: StoreState = {
      tokens,
      lastUpdate: age === null ? null : fresh - age,
      initialized,
      globallyInitializing: false,
    };
    expect(needsRefresh(state, fresh)).toBe(refresh);
  });

  it('runs 2 s after attaching, then every 10 minutes, and reports a failed refresh', async () => {
    answerStartup();
    fakeBridge.answer('refresh_radar_cache', () => {
      throw 'Database pool not available';
    });
    const r = reader();
    await vi.advanceTimersByTimeAsync(1_999);
    expect(fakeBridge.callsOf('refresh_radar_cache')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(fakeBridge.callsOf('refresh_radar_cache')).toHaveLength(1);
    expect(r.view().error).toBe('Database pool not available');
    expect(console.error).toHaveBeenCalledWith('❌ [RADAR-V2-CLEAN] Refresh failed:', 'Database pool not available');
    await vi.advanceTimersByTimeAsync(600_000);
    expect(fakeBridge.callsOf('refresh_radar_cache')).toHaveLength(2);
  });

  it('stops with the reader', async () => {
    answerStartup();
    const r = reader();
    await settle();
    r.detach();
    await vi.advanceTimersByTimeAsync(700_000);
    expect(fakeBridge.callsOf('refresh_radar_cache')).toHaveLength(0);
  });
});
