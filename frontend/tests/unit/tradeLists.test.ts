import { describe, expect, it } from 'vitest';
import { EMPTY_PRICE_MAP, closePrice, nextPriceMap } from '../../src/trading/priceMap';
import { closedTradeOf, pageNumbers, pageRange, totalPages, withNewTrade, withTradeUpdate } from '../../src/trading/tradeLists';

const pages = (total: number, current: number) =>
  pageNumbers(total, current)
    .map((item) => (item === 'gap' ? '...' : String(item + 1)))
    .join(' ');

describe('pager', () => {
  it.each([
    { total: 1, current: 0, shows: '1' },
    { total: 3, current: 2, shows: '1 2 3' },
    { total: 5, current: 4, shows: '1 2 3 4 5' },
    { total: 6, current: 0, shows: '1 2 3 4 ... 6' },
    { total: 10, current: 0, shows: '1 2 3 4 ... 10' },
    { total: 10, current: 2, shows: '1 2 3 4 ... 10' },
    { total: 10, current: 3, shows: '1 ... 3 4 5 ... 10' },
    { total: 10, current: 5, shows: '1 ... 5 6 7 ... 10' },
    { total: 10, current: 7, shows: '1 ... 7 8 9 10' },
    { total: 10, current: 9, shows: '1 ... 7 8 9 10' },
  ])('$total pages at page $current: $shows', ({ total, current, shows }) => {
    expect(pages(total, current)).toBe(shows);
  });

  it.each([
    { page: 0, count: 120, range: { from: 1, to: 50 }, total: 3 },
    { page: 2, count: 120, range: { from: 101, to: 120 }, total: 3 },
    { page: 0, count: 50, range: { from: 1, to: 50 }, total: 1 },
    { page: 1, count: 51, range: { from: 51, to: 51 }, total: 2 },
  ])('page $page of $count closed trades', ({ page, count, range, total }) => {
    expect(pageRange(page, 50, count)).toEqual(range);
    expect(totalPages(count)).toBe(total);
  });
});

describe('list rules', () => {
  const held = [{ id: 'a', status: 'open', currentPrice: 1, pnl: 0 }];

  it('puts an opened trade first, once, and only an open or partial one', () => {
    expect(withNewTrade(held, { id: 'b', status: 'partial' }).map((t) => t.id)).toEqual(['b', 'a']);
    expect(withNewTrade(held, { id: 'a', status: 'open' })).toBe(held);
    expect(withNewTrade(held, { id: 'c', status: 'closed' })).toBe(held);
    expect(withNewTrade(held, { status: 'open' })).toBe(held);
  });

  it.each([
    { case: 'a moved price', update: { id: 'a', status: 'open', currentPrice: 2, pnl: 0 }, replaced: true },
    { case: 'a new P&L', update: { id: 'a', status: 'open', currentPrice: 1, pnl: 0.1 }, replaced: true },
    { case: 'a new status', update: { id: 'a', status: 'partial', currentPrice: 1, pnl: 0 }, replaced: true },
    { case: 'the same figures', update: { id: 'a', status: 'open', currentPrice: 1, pnl: 0, name: 'x' }, replaced: false },
    { case: 'another trade', update: { id: 'z', status: 'open', currentPrice: 9, pnl: 9 }, replaced: false },
  ])('an update with $case replaces the entry: $replaced', ({ update, replaced }) => {
    const next = withTradeUpdate(held, update);
    expect(next === held).toBe(!replaced);
    if (replaced) expect(next).toEqual([update]);
  });

  it('reads a cached close only with both its id and its trade', () => {
    expect(closedTradeOf({ trade_id: 'a', closed_trade: { id: 'a' }, timestamp: 1 })).toEqual({ id: 'a' });
    expect(closedTradeOf({ closed_trade: { id: 'a' } })).toBeNull();
    expect(closedTradeOf({ trade_id: 'a' })).toBeNull();
    expect(closedTradeOf(null)).toBeNull();
  });
});

describe('price map', () => {
  const rows = [
    { mint: 'M1', current_price: 1, max_change_pct: 5, comprehensive_score: 10 },
    { mint: 'M2', current_price: 2, max_change_pct: 0 },
  ];

  it('keeps its identity until a price or maximum change moves or the mints change', () => {
    const first = nextPriceMap(EMPTY_PRICE_MAP, rows);
    expect(first.get('M1')).toEqual({ current_price: 1, max_change_pct: 5 });
    expect(nextPriceMap(first, [{ ...rows[0], comprehensive_score: 99 }, rows[1]])).toBe(first);
    expect(nextPriceMap(first, [])).toBe(first);
    expect(nextPriceMap(first, null)).toBe(first);
    expect(nextPriceMap(first, [{ ...rows[0], current_price: 1.1 }, rows[1]])).not.toBe(first);
    expect(nextPriceMap(first, [rows[0], { ...rows[1], max_change_pct: 1 }])).not.toBe(first);
    expect(nextPriceMap(first, [rows[0], { ...rows[1], mint: 'M3' }])).not.toBe(first);
    expect(nextPriceMap(first, [rows[0]])).not.toBe(first);
  });

  it.each([
    { case: 'the token row', trade: { mint: 'M1', currentPrice: 0.5 }, price: 1 },
    { case: 'the trade itself without a row', trade: { mint: 'M9', currentPrice: 0.5 }, price: 0.5 },
    { case: 'the trade itself when the row has no price yet (0)', trade: { mint: 'M0', currentPrice: 0.5 }, price: 0.5 },
    { case: 'the trade itself when the row price is negative', trade: { mint: 'M-', currentPrice: 0.5 }, price: 0.5 },
    { case: 'nothing when the row and the trade have 0', trade: { mint: 'M0', currentPrice: 0 }, price: null },
    { case: 'nothing', trade: { mint: 'M9' }, price: null },
  ])('a close asks the price of $case', ({ trade, price }) => {
    const withUnpriced = [...rows, { mint: 'M0', current_price: 0, max_change_pct: 0 }, { mint: 'M-', current_price: -1, max_change_pct: 0 }];
    expect(closePrice(trade, nextPriceMap(EMPTY_PRICE_MAP, withUnpriced))).toBe(price);
  });
});
