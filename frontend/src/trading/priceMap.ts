import { useCallback, useRef, useSyncExternalStore } from 'react';
import { numberField } from '../analysis/tokenFields';
import type { RadarRow } from '../store/rows';
import { useTokenStore } from '../store/storeContext';
import type { Trade } from './tradeLists';

export interface PriceEntry {
  current_price: unknown;
  max_change_pct: unknown;
}

export type PriceMap = ReadonlyMap<string, PriceEntry>;

export const EMPTY_PRICE_MAP: PriceMap = new Map();

// The map of the token rows' prices. The previous map stays in use while no
// price moved, so rows recompute only on a real change.
export function nextPriceMap(previous: PriceMap, tokens: readonly RadarRow[] | null | undefined): PriceMap {
  if (!tokens || tokens.length === 0) return previous;
  const next = new Map<string, PriceEntry>();
  for (const row of tokens) next.set(row.mint, { current_price: row.current_price, max_change_pct: row.max_change_pct });
  if (next.size !== previous.size) return next;
  for (const [mint, entry] of next) {
    const held = previous.get(mint);
    if (!held || held.current_price !== entry.current_price || held.max_change_pct !== entry.max_change_pct) return next;
  }
  return previous;
}

// The prices of the given mints' rows, followed from the store: a change of
// any other row costs its reader nothing.
export function usePriceMap(mints: readonly string[]): PriceMap {
  const store = useTokenStore();
  const held = useRef<PriceMap>(EMPTY_PRICE_MAP);
  const key = mints.join(' ');
  const read = useCallback(() => {
    const rows = key === '' ? [] : key.split(' ').flatMap((mint) => store.getRow(mint) ?? []);
    // Once none of the mints has a row, no price of theirs is known any more.
    held.current = rows.length === 0 ? EMPTY_PRICE_MAP : nextPriceMap(held.current, rows);
    return held.current;
  }, [store, key]);
  return useSyncExternalStore(store.subscribe, read);
}

// A token row that has no price yet carries 0: only a price above 0 is one.
export function positivePrice(value: unknown): number | undefined {
  const price = numberField(value);
  return price !== undefined && price > 0 ? price : undefined;
}

// The price a close asks for: the token row's, else the trade's own, else none,
// which lets the back end look the price up (it settles a sent 0 as a sale at 0).
export function closePrice(trade: Trade, prices: { get(mint: string): PriceEntry | RadarRow | undefined }): number | null {
  const mint = typeof trade.mint === 'string' ? trade.mint : undefined;
  return positivePrice(mint === undefined ? undefined : prices.get(mint)?.current_price) ?? positivePrice(trade.currentPrice) ?? null;
}
