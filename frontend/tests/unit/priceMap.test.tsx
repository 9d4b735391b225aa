import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { TokenStoreContext } from '../../src/store/storeContext';
import { createTokenStore, type TokenStore } from '../../src/store/tokenStore';
import { usePriceMap } from '../../src/trading/priceMap';
import { fakeBridge } from './fakeBridge';

let store: TokenStore;
let detach: () => void;

beforeEach(async () => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  fakeBridge.answer('initialize_anti_spam_cache', () => 'ok');
  fakeBridge.answer('start_radar_live_updates', () => null);
  store = createTokenStore();
  const attached = store.attachEvents({ setError: () => undefined });
  detach = attached.detach;
  await vi.advanceTimersByTimeAsync(0);
});

afterEach(() => {
  detach();
  vi.useRealTimers();
});

const emit = async (event: string, payload: unknown) => {
  await act(async () => {
    fakeBridge.emit(event, payload);
    await vi.advanceTimersByTimeAsync(16);
  });
};

it('forgets the prices of open trades whose tokens all left the radar', async () => {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <TokenStoreContext.Provider value={store}>{children}</TokenStoreContext.Provider>
  );
  const { result } = renderHook(() => usePriceMap(['A']), { wrapper });
  await emit('cache-radar-sync', { tokens: [{ mint: 'A', comprehensive_score: 5, current_price: 2 }, { mint: 'B' }] });
  expect(result.current.get('A')?.current_price).toBe(2);
  await emit('cache-token-removed', { mint: 'A' });
  expect(result.current.get('A')).toBeUndefined();
});
