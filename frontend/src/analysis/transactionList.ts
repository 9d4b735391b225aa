import type { TokenFields } from './tokenFields';

export const KEPT_TRANSACTIONS = 30;
export const SHOWN_TRANSACTIONS = 20;

// A streamed trade goes first; one already listed by its signature moves up instead of doubling.
export function prependTransaction(list: readonly TokenFields[], tx: TokenFields): TokenFields[] {
  const rest = tx.signature === undefined ? list : list.filter((t) => t.signature !== tx.signature);
  return [tx, ...rest].slice(0, KEPT_TRANSACTIONS);
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

export function transactionTime(tx: TokenFields): string {
  const raw = tx.timestamp_ms ?? tx.timestamp;
  const fallback = typeof tx.time_formatted === 'string' && tx.time_formatted !== '' ? tx.time_formatted : 'N/A';
  if (raw === undefined || raw === null) return fallback;
  const n = Number(raw);
  if (!Number.isFinite(n)) return fallback;
  const date = new Date(n > 0 && n < 1e12 ? n * 1000 : n);
  if (Number.isNaN(date.getTime())) return fallback;
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())}`;
}

export function tokenAmountText(tx: TokenFields): string {
  const text = tx.token_amount_formatted;
  if (text === 'Unknown') return 'Amount N/A';
  return `${typeof text === 'string' && text !== '' ? text : '0.00'} tokens`;
}

export function solAmountText(tx: TokenFields): string {
  const text = tx.sol_amount_formatted;
  if (text === 'N/A') return 'SOL N/A';
  return `${typeof text === 'string' && text !== '' ? text : '0.0000'} SOL`;
}
