// The Trading view's lists and the rules by which loads and trade events
// change them. Pure, so each rule is testable without a page.

export type Trade = Record<string, unknown>;

export const PAGE_SIZE = 50;

export function isActiveStatus(status: unknown): boolean {
  return status === 'open' || status === 'partial';
}

export function isClosedStatus(status: unknown): boolean {
  return status === 'closed' || status === 'stemps';
}

export function sameId(a: unknown, b: unknown): boolean {
  return a !== undefined && a !== null && b !== undefined && b !== null && String(a) === String(b);
}

function isTrade(value: unknown): value is Trade {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function activeTrades(list: unknown): Trade[] {
  return Array.isArray(list) ? list.filter((t): t is Trade => isTrade(t) && isActiveStatus(t.status)) : [];
}

export function withoutTrade(list: Trade[], id: unknown): Trade[] {
  const next = list.filter((t) => !sameId(t.id, id));
  return next.length === list.length ? list : next;
}

// A newly opened trade goes first, once.
export function withNewTrade(list: Trade[], payload: unknown): Trade[] {
  if (!isTrade(payload) || payload.id === undefined || payload.id === null) return list;
  if (!isActiveStatus(payload.status) || list.some((t) => sameId(t.id, payload.id))) return list;
  return [payload, ...list];
}

// An update replaces its entry only when a figure the list shows moved.
export function withTradeUpdate(list: Trade[], payload: Trade): Trade[] {
  const index = list.findIndex((t) => sameId(t.id, payload.id));
  if (index < 0) return list;
  const held = list[index];
  if (held.currentPrice === payload.currentPrice && held.pnl === payload.pnl && held.status === payload.status) return list;
  return list.map((t, i) => (i === index ? payload : t));
}

// What one trade event does to the open list.
export type ListChange =
  | { kind: 'opened'; payload: unknown }
  | { kind: 'updated'; trade: Trade }
  | { kind: 'closed'; id: unknown };

export function withChange(list: Trade[], change: ListChange): Trade[] {
  if (change.kind === 'opened') return withNewTrade(list, change.payload);
  if (change.kind === 'updated') return withTradeUpdate(list, change.trade);
  return withoutTrade(list, change.id);
}

// A load's answer may predate the events that came while it ran: they go over
// it again, and each close that removes an entry counts as one more closed trade.
export function withChanges(list: Trade[], changes: readonly ListChange[]): { list: Trade[]; closed: number } {
  let closed = 0;
  for (const change of changes) {
    const next = withChange(list, change);
    if (change.kind === 'closed' && next !== list) closed += 1;
    list = next;
  }
  return { list, closed };
}

// "cache-trade-closed" carries the stored trade beside its id.
export function closedTradeOf(payload: unknown): Trade | null {
  if (!isTrade(payload) || payload.trade_id === undefined || payload.trade_id === null) return null;
  return isTrade(payload.closed_trade) ? payload.closed_trade : null;
}

export function totalPages(count: number, size = PAGE_SIZE): number {
  return Math.ceil(count / size);
}

export type PageItem = number | 'gap';

// Pages to offer (0-based): all of a few, else the first, a window around the current one, and the last.
export function pageNumbers(total: number, current: number): PageItem[] {
  if (total <= 5) return Array.from({ length: total }, (_, i) => i);
  let start = Math.max(1, current - 1);
  let end = Math.min(total - 2, current + 1);
  if (current <= 2) end = 3;
  if (current >= total - 3) start = total - 4;
  const items: PageItem[] = [0];
  if (start > 1) items.push('gap');
  for (let page = start; page <= end; page++) items.push(page);
  if (end < total - 2) items.push('gap');
  items.push(total - 1);
  return items;
}

export function pageRange(page: number, size: number, total: number): { from: number; to: number } {
  return { from: page * size + 1, to: Math.min((page + 1) * size, total) };
}
