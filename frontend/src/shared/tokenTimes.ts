// A token's age, trade rate and last trade against the page clock, in the
// back end's forms, so they move on while the token does not trade.
const MINUTE_MS = 60_000;

// Times from the back end: below 10^12 they are seconds.
export function toMs(value: number): number {
  return value > 0 && value < 1e12 ? value * 1000 : value;
}

function wholeMinutes(elapsedMs: number): number {
  return elapsedMs < 0 ? 0 : Math.floor(elapsedMs / MINUTE_MS);
}

export function ageSince(firstMs: number, now: number): string {
  const minutes = wholeMinutes(now - toMs(firstMs));
  if (minutes < 60) return `${minutes}m`;
  if (minutes < 1_440) return `${(minutes / 60).toFixed(1)}h`;
  return `${(minutes / 1_440).toFixed(1)}d`;
}

export function lastTradeSince(lastMs: number, now: number): string {
  const minutes = wholeMinutes(now - toMs(lastMs));
  if (minutes < 1) return '< 1m';
  if (minutes < 60) return `${minutes}m`;
  return `${(minutes / 60).toFixed(1)}h`;
}

// Trades over the token's life in minutes; younger than a minute counts as one.
export function tradesPerMinute(count: number, firstMs: number, now: number): number {
  if (count <= 0) return 0;
  return count / Math.max(1, Math.max(0, now - toMs(firstMs)) / MINUTE_MS);
}
