import { score, sortByScore, uniqueByMint, type RadarRow } from './rows';

// One radar event as the store applies it, stamped when it arrived.
export type RadarChange =
  | { kind: 'update'; row: RadarRow; at: number }
  | { kind: 'merge'; rows: RadarRow[]; at: number }
  | { kind: 'remove'; mints: ReadonlySet<string>; at: number }
  | { kind: 'replace'; rows: RadarRow[]; at: number }
  | { kind: 'reset'; at: number };

export interface RadarList {
  // Sorted by score, as after every change.
  rows: RadarRow[];
  // The same rows by mint; changed in place, as one map serves the list for its life.
  byMint: Map<string, RadarRow>;
}

// The first index in [from, to) whose row `goesAfter` says the placed row precedes.
function firstAfter(rows: RadarRow[], from: number, to: number, goesAfter: (other: number) => boolean): number {
  let low = from;
  let high = to;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (goesAfter(score(rows[middle]))) high = middle;
    else low = middle + 1;
  }
  return low;
}

// Where a stable sort puts `row` once it stands at index `from` of the sorted
// `rows` (which no longer hold it; a new row stands at the end): behind the
// rows before it that score at least as much, ahead of the later rows that
// score no more. Found by search, so an update costs no sort of the list.
function sortedPlace(rows: RadarRow[], row: RadarRow, from: number): number {
  const own = score(row);
  if (from > 0 && score(rows[from - 1]) < own) return firstAfter(rows, 0, from, (other) => other < own);
  return firstAfter(rows, from, rows.length, (other) => other <= own);
}

function update(list: RadarList, row: RadarRow): void {
  const held = list.byMint.get(row.mint);
  const from = held ? list.rows.indexOf(held) : list.rows.length;
  if (held) list.rows.splice(from, 1);
  list.rows.splice(sortedPlace(list.rows, row, from), 0, row);
  list.byMint.set(row.mint, row);
}

function remove(list: RadarList, mints: ReadonlySet<string>): void {
  if (![...mints].some((mint) => list.byMint.has(mint))) return;
  list.rows = list.rows.filter((row) => !mints.has(row.mint));
  for (const mint of mints) list.byMint.delete(mint);
}

// Each row replaces the one of its mint where it stands, or joins at the end; then one sort.
function merge(list: RadarList, rows: RadarRow[]): void {
  const sent = new Map<string, RadarRow>();
  for (const row of rows) sent.set(row.mint, row);
  const next = list.rows.map((row) => sent.get(row.mint) ?? row);
  for (const [mint, row] of sent) {
    if (!list.byMint.has(mint)) next.push(row);
    list.byMint.set(mint, row);
  }
  list.rows = sortByScore(next);
}

function replace(list: RadarList, rows: RadarRow[]): void {
  const next = sortByScore(uniqueByMint(rows));
  list.rows = next;
  list.byMint.clear();
  for (const row of next) list.byMint.set(row.mint, row);
}

// Applies the changes in order, each as if it came alone. The rows go to a new
// array; rows no change touched stay the same objects. A list event's rows are
// taken as sent: comparing each with the row held would cost more, at 10,000
// rows, than the cards' own check of the figures they show.
export function applyChanges(list: RadarList, changes: readonly RadarChange[]): RadarList {
  const next: RadarList = { rows: [...list.rows], byMint: list.byMint };
  for (const change of changes) {
    switch (change.kind) {
      case 'update':
        update(next, change.row);
        break;
      case 'merge':
        merge(next, change.rows);
        break;
      case 'remove':
        remove(next, change.mints);
        break;
      case 'replace':
        replace(next, change.rows);
        break;
      case 'reset':
        next.rows = [];
        next.byMint.clear();
        break;
    }
  }
  return next;
}
