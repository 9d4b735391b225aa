// Number formats shared by every view, so the same number reads the same everywhere.
// toFixed rounds to the nearer value and takes an exact half upwards.

type Num = number | null | undefined;

function missing(value: Num): value is null | undefined {
  return value === null || value === undefined || !Number.isFinite(value);
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

// Enough decimals to show the first significant digit of a tiny value and the one after it.
function tinyDecimals(value: number, low: number, high: number): number {
  return clamp(Math.abs(Math.floor(Math.log10(Math.abs(value)))) + 2, low, high);
}

function withUnit(text: string, unit: string): string {
  return unit ? `${text} ${unit}` : text;
}

export function formatCompact(value: Num, prefix = '', unit = ''): string {
  if (missing(value) || value === 0) return withUnit(`${prefix}0`, unit);
  const size = Math.abs(value);
  let text: string;
  if (size >= 1e9) text = `${(value / 1e9).toFixed(2)}B`;
  else if (size >= 1e6) text = `${(value / 1e6).toFixed(2)}M`;
  else if (size >= 1e3) text = `${(value / 1e3).toFixed(2)}K`;
  else if (size < 0.000001) text = value.toFixed(tinyDecimals(value, 8, 100));
  else if (size < 0.01) text = value.toFixed(6);
  else if (size < 1) text = value.toFixed(4);
  else text = value.toFixed(2);
  return withUnit(`${prefix}${text}`, unit);
}

// A price in SOL per token: 4 decimals from 1 up, 6 from 0.0001 up, else
// four significant digits, so a new token's 0.0000000669 does not read as 0.00000007.
export function formatSolPrice(value: Num): string {
  if (missing(value) || value <= 0) return 'N/A';
  let decimals = 4;
  if (value < 0.0001) decimals = Math.min(20, 3 - Math.floor(Math.log10(value)));
  else if (value < 1) decimals = 6;
  return `${value.toFixed(decimals)} SOL`;
}

const SUBSCRIPT_DIGITS = '₀₁₂₃₄₅₆₇₈₉';

// A tiny number with its run of zeros counted in subscript, "0.0₇58851" for
// 0.0000000058851, the form traders read; the chart library's own
// "0.0{7}58851" is not. Runs shorter than three stay as they are.
export function subscriptZeros(value: string | number): string {
  const text = String(value);
  const match = /^(-?\d*)\.(0{3,})([1-9]\d*)$/.exec(text);
  if (!match) return text;
  const count = [...String(match[2].length)].map((digit) => SUBSCRIPT_DIGITS[Number(digit)]).join('');
  return `${match[1]}.0${count}${match[3]}`;
}

// The same price for a narrow column: the run of zeros in subscript,
// "0.0₆3158 SOL" for 0.0000003158 SOL.
export function formatSolPriceCompact(value: Num): string {
  const text = formatSolPrice(value);
  return text.endsWith(' SOL') ? `${subscriptZeros(text.slice(0, -4))} SOL` : text;
}

export function formatPercentAdaptive(value: Num, decimals = 2): string {
  if (missing(value)) return '0.00%';
  return `${value.toFixed(Math.abs(value) < 0.01 ? 4 : decimals)}%`;
}

export function formatMarketCap(value: Num): string {
  return formatCompact(value, '$');
}

export function formatLiquidity(value: Num, sign = '$'): string {
  if (missing(value) || value <= 0) return `${sign}0`;
  if (value < 0.01) return `${sign}<0.01`;
  return formatCompact(value, sign);
}

export function formatCount(value: Num): string {
  if (missing(value)) return '0';
  if (value >= 1_000_000) return `${(value / 1_000_000).toFixed(1)}M`;
  if (value >= 1_000) return `${(value / 1_000).toFixed(1)}K`;
  return String(value);
}
