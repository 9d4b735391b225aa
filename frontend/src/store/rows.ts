// Radar rows as the back end sends them; the store reads only a few fields by name.
export interface RadarRow {
  mint: string;
  comprehensive_score?: number | null;
  buy_count_1m?: number | null;
  sell_count_1m?: number | null;
  total_buy_count?: number | null;
  total_sell_count?: number | null;
  _lastUpdate?: number;
  [field: string]: unknown;
}

export function isRow(value: unknown): value is RadarRow {
  return typeof value === 'object' && value !== null && typeof (value as { mint?: unknown }).mint === 'string';
}

export function score(row: RadarRow): number {
  const value = row.comprehensive_score;
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

// Highest score first; Array.prototype.sort is stable, so equal scores keep their order.
export function sortByScore(rows: RadarRow[]): RadarRow[] {
  return [...rows].sort((a, b) => score(b) - score(a));
}

// One row per mint: a later duplicate replaces the earlier one in its place.
export function uniqueByMint(rows: RadarRow[]): RadarRow[] {
  const byMint = new Map<string, RadarRow>();
  for (const row of rows) byMint.set(row.mint, row);
  return [...byMint.values()];
}

function absent(value: unknown): boolean {
  return value === undefined || value === null;
}

// A row the back end has not filled in yet: no score, or no trade counts.
export function isIncomplete(row: RadarRow): boolean {
  return (
    score(row) === 0 ||
    (absent(row.buy_count_1m) && absent(row.sell_count_1m)) ||
    (absent(row.total_buy_count) && absent(row.total_sell_count))
  );
}
