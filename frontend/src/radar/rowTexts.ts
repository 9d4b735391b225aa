// What one radar row shows, worked out from the back end's fields; any field may be missing.
import { formatLiquidity, formatMarketCap, formatPercentAdaptive, formatSolPriceCompact } from '../shared/format';
import { scoreColor } from '../shared/scoreColor';
import { ageSince, tradesPerMinute } from '../shared/tokenTimes';
import type { RadarRow } from '../store/rows';

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function num(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function rowLabel(row: RadarRow): string {
  return text(row.symbol) ?? text(row.name)?.slice(0, 6) ?? text(row.mint)?.slice(0, 6) ?? 'UNKN';
}

export function rowName(row: RadarRow): string {
  return text(row.name) ?? 'Unknown Token';
}

export function rowScore(row: RadarRow): number {
  return num(row.comprehensive_score) ?? 0;
}

export function rowColour(row: RadarRow): string {
  return text(row.score_color) ?? scoreColor(rowScore(row));
}

export function scoreBadgeText(score: number): string {
  return score === 0 ? '0' : formatPercentAdaptive(score, 1).replace('%', '');
}

// The price is in SOL per token: a text that does not say so is not shown.
export function priceText(row: RadarRow): string {
  const price = num(row.current_price) ?? num(row.price_value);
  if (price !== null && price > 0) return formatSolPriceCompact(price);
  const formatted = text(row.price_formatted);
  return formatted?.endsWith(' SOL') && !/^[0.]+ SOL$/.test(formatted) ? formatted : 'N/A';
}

const FIRST_NUMBER = /[+-]?\d+(?:\.\d+)?/;

export function rowChange(row: RadarRow): number {
  if (typeof row.change24h_formatted === 'string') {
    const match = FIRST_NUMBER.exec(row.change24h_formatted);
    return match ? Number(match[0]) : 0;
  }
  return num(row.price_change_total) ?? 0;
}

export function changeText(change: number): string {
  return `${change > 0 ? '+' : ''}${formatPercentAdaptive(change)}`;
}

export function changeColour(change: number): string {
  if (change > 0) return '#22c55e';
  if (change < 0) return '#ef4444';
  return '#888';
}

// From the first trade to now, not to the last time the back end looked.
export function ageText(row: RadarRow, now: number): string {
  const first = num(row.first_transaction);
  if (first !== null && first > 0) return ageSince(first, now);
  const formatted = text(row.age_formatted);
  if (formatted) return formatted;
  if (text(row.age)) return row.age as string;
  if (num(row.age) !== null) return String(row.age);
  const created = num(row.created_timestamp);
  return created === null ? '-' : ageSince(created, now);
}

export function marketCapText(row: RadarRow): string {
  const formatted = text(row.market_cap_formatted);
  if (formatted && formatted !== '$0') return formatted;
  const cap = num(row.current_market_cap);
  return cap !== null && cap > 0 ? formatMarketCap(cap) : '-';
}

// The trades over the token's life so far: it falls while the token does not trade.
export function txPerMinute(row: RadarRow, now: number): number {
  const count = num(row.transaction_count);
  const first = num(row.first_transaction);
  if (count !== null && first !== null && first > 0) return tradesPerMinute(count, first, now);
  return num(row.tx_velocity_per_minute) ?? num(row.tx_per_min) ?? 0;
}

export function liquidityText(row: RadarRow): string {
  const usd = num(row.liquidity_usd);
  if (usd !== null && usd > 0) return formatLiquidity(usd);
  const formatted = text(row.liquidity_formatted);
  return formatted && formatted !== '$0' && formatted !== '$0.00' ? formatted : '-';
}

export function holdersText(row: RadarRow): string {
  const holders = num(row.holders);
  return holders !== null && holders > 0 ? String(holders) : '-';
}

export function top10Text(row: RadarRow): string {
  const top10 = num(row.top10);
  return top10 === null ? '-' : formatPercentAdaptive(top10, 1);
}

// The developer's share: "sold" below 0.1 %.
export function devShare(row: RadarRow): { sold: boolean; text: string } | null {
  const dev = num(row.dev_pct);
  if (dev === null) return null;
  return dev < 0.1 ? { sold: true, text: 'Sold' } : { sold: false, text: formatPercentAdaptive(dev, 1) };
}
