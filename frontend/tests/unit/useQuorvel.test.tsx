import { act, render, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TokenStoreContext } from '../../src/store/storeContext';
import { createTokenStore, type TokenStore } from '../../src/store/tokenStore';
import { TokensProvider, useTokens } from '../../src/store/TokensProvider';
import { useQuorvel, type Quorvel } from '../../src/store/useQuorvel';
import { fakeBridge } from './fakeBridge';

let store: TokenStore;

function withStore({ children }: { children: ReactNode }) {
  return <TokenStoreContext.Provider value={store}>{children}</TokenStoreContext.Provider>;
}

// Events are applied at the next animation frame.
const settle = () => act(() => vi.advanceTimersByTimeAsync(16));

beforeEach(() => {
  vi.useFakeTimers();
  store = createTokenStore();
  fakeBridge.answer('initialize_anti_spam_cache', () => 'ok');
  fakeBridge.answer('start_radar_live_updates', () => null);
});

describe('useQuorvel', () => {
  it('is initialized once the radar start-up and the cache statistics have answered', async () => {
    let answerStats!: (v: unknown) => void;
    fakeBridge.answer('get_cache_stats', () => new Promise((r) => (answerStats = r)));
    const { result } = renderHook(() => useQuorvel(), { wrapper: withStore });
    await settle();
    expect(result.current.isLoading).toBe(false);
    expect(result.current.isInitialized).toBe(false);
    await act(async () => answerStats({ entry_count: 0 }));
    expect(result.current.isInitialized).toBe(true);
    expect(fakeBridge.callsOf('get_cache_stats')).toHaveLength(1);
  });

  it('opens the statistics gate on a failed statistics call, and writes it to the console', async () => {
    fakeBridge.answer('get_cache_stats', () => {
      throw 'Token cache not initialized';
    });
    const { result } = renderHook(() => useQuorvel(), { wrapper: withStore });
    await settle();
    expect(result.current.isInitialized).toBe(true);
    expect(console.error).toHaveBeenCalledWith('Failed to get cache stats:', 'Token cache not initialized');
  });

  it('opens the statistics gate on cache-init-complete while the statistics are unanswered', async () => {
    const { result } = renderHook(() => useQuorvel(), { wrapper: withStore });
    await settle();
    expect(result.current.isInitialized).toBe(false);
    act(() => fakeBridge.emit('cache-init-complete', { successfully_loaded: 3, top_score: 40 }));
    expect(result.current.isInitialized).toBe(true);
  });

  it('counts from database-stats-update, a missing value as 0', async () => {
    const { result } = renderHook(() => useQuorvel(), { wrapper: withStore });
    await settle();
    expect(result.current.dbStats).toEqual({ tokens: 0, transactions: 0 });
    act(() => fakeBridge.emit('database-stats-update', { tokens: 15_300, transactions: 1_234_567, timestamp: 1 }));
    expect(result.current.dbStats).toEqual({ tokens: 15_300, transactions: 1_234_567 });
    act(() => fakeBridge.emit('database-stats-update', { transactions: 12 }));
    expect(result.current.dbStats).toEqual({ tokens: 0, transactions: 12 });
  });

  it('goes back to not initialized on global-cache-reset until the next cache-init-complete', async () => {
    fakeBridge.answer('get_cache_stats', () => ({}));
    fakeBridge.answer('refresh_radar_cache', () => 'Cache refreshed with 0 tokens');
    const { result } = renderHook(() => useQuorvel(), { wrapper: withStore });
    await settle();
    act(() => {
      fakeBridge.emit('individual-token-update', { mint: 'A', comprehensive_score: 50 });
      fakeBridge.emit('database-stats-update', { tokens: 5, transactions: 9 });
    });
    await settle();
    expect(result.current.isInitialized).toBe(true);

    act(() => fakeBridge.emit('global-cache-reset'));
    await settle();
    expect(result.current.getToken('A')).toBeUndefined();
    expect(result.current.isInitialized).toBe(false);
    expect(result.current.dbStats).toEqual({ tokens: 0, transactions: 0 });

    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(fakeBridge.callsOf('refresh_radar_cache')).toHaveLength(1);
    act(() => fakeBridge.emit('cache-init-complete', { successfully_loaded: 0, top_score: 0 }));
    expect(result.current.isInitialized).toBe(true);
  });

  it('finds a row by its mint', async () => {
    const { result } = renderHook(() => useQuorvel(), { wrapper: withStore });
    await settle();
    act(() => fakeBridge.emit('individual-token-update', { mint: 'M1', comprehensive_score: 10, name: 'One' }));
    await settle();
    expect(result.current.getToken('M1')?.name).toBe('One');
    expect(result.current.getToken('M2')).toBeUndefined();
  });

  it('leaves nothing subscribed when it goes', async () => {
    const { unmount } = renderHook(() => useQuorvel(), { wrapper: withStore });
    await settle();
    unmount();
    await settle();
    expect(fakeBridge.listenerCount()).toBe(0);
  });
});

describe('TokensProvider', () => {
  function Reader({ seen }: { seen: Quorvel[] }) {
    seen.push(useTokens());
    return null;
  }

  it('shares the store with the views below it, without drawing them again for radar changes', async () => {
    const seen: Quorvel[] = [];
    render(
      <TokenStoreContext.Provider value={store}>
        <TokensProvider>
          <Reader seen={seen} />
        </TokensProvider>
      </TokenStoreContext.Provider>,
    );
    await settle();
    const draws = seen.length;
    act(() => fakeBridge.emit('cache-radar-sync', { tokens: [{ mint: 'A' }, { mint: 'B' }] }));
    await settle();
    expect(seen).toHaveLength(draws);
    expect(seen[draws - 1].getToken('B')).toEqual({ mint: 'B' });
  });

  it('refuses a reader outside it', () => {
    expect(() => render(<Reader seen={[]} />)).toThrow('useTokens must be used within a TokensProvider');
  });
});
