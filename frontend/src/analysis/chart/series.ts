import type { KLineData } from 'klinecharts';

export interface PointExtra {
  score: number;
  rsi_value?: number;
}

export interface ChartPoint extends KLineData {
  volume: number;
  extendData?: PointExtra;
}

type Record_ = Record<string, unknown>;

const MAX_LIVE_CANDLES = 200;
const LIVE_CANDLE_WINDOW_MS = 600_000;

function numberOr(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : fallback;
}

function present(value: unknown): number | undefined {
  const n = numberOr(value, NaN);
  return Number.isNaN(n) ? undefined : n;
}

// Present and not 0: the stream sends 0 for "not computed yet".
function nonZero(value: unknown): number | undefined {
  const n = present(value);
  return n === undefined || n === 0 ? undefined : n;
}

// Seconds below 10^12 become milliseconds; nothing usable is now.
export function chartTime(value: unknown, now: number): number {
  const n = numberOr(value, 0);
  if (n <= 0) return Math.floor(now);
  return Math.floor(n < 1e12 ? n * 1000 : n);
}

function transactionTime(tx: Record_, now: number): number {
  return chartTime(tx.timestamp_ms ?? tx.timestamp, now);
}

function transactionVolume(tx: Record_): number {
  return numberOr(tx.sol_amount ?? tx.amount, 0);
}

export function candleFromAnswer(entry: Record_, now: number): ChartPoint {
  return {
    timestamp: chartTime(entry.timestamp, now),
    open: numberOr(entry.open, 0),
    high: numberOr(entry.high, 0),
    low: numberOr(entry.low, 0),
    close: numberOr(entry.close, 0),
    volume: numberOr(entry.volume, 0),
    extendData: { score: numberOr(entry.comprehensive_score, 0), rsi_value: present(entry.rsi_value) },
  };
}

// One point per stored transaction; same-second trades stay apart until live merging.
export function livePointFromTransaction(tx: Record_, now: number): ChartPoint {
  const price = numberOr(tx.price, 0);
  return {
    timestamp: transactionTime(tx, now),
    open: price,
    high: price,
    low: price,
    close: price,
    volume: transactionVolume(tx),
    extendData: { score: numberOr(tx.comprehensive_score, 0) },
  };
}

function byTime(a: ChartPoint, b: ChartPoint): number {
  return a.timestamp - b.timestamp;
}

export function sortedPoints(points: readonly ChartPoint[]): ChartPoint[] {
  return [...points].sort(byTime);
}

// A streamed transaction folded into the one-second live series.
export function mergeLiveTransaction(series: readonly ChartPoint[], tx: Record_, now: number): ChartPoint[] {
  const second = Math.floor(transactionTime(tx, now) / 1000) * 1000;
  const price = numberOr(tx.price, 0);
  const volume = transactionVolume(tx);
  const score = nonZero(tx.comprehensive_score);
  const rsi = nonZero(tx.rsi_value);
  const extendData: PointExtra | undefined =
    score !== undefined ? { score, rsi_value: rsi } : rsi !== undefined ? { score: 0, rsi_value: rsi } : undefined;
  const index = series.findIndex((p) => p.timestamp === second);
  const next = [...series];
  if (index < 0) {
    next.push({ timestamp: second, open: price, high: price, low: price, close: price, volume, extendData });
  } else {
    const old = series[index];
    next[index] = {
      timestamp: second,
      open: old.open === 0 ? price : old.open,
      high: Math.max(old.high, price),
      low: Math.min(old.low === 0 ? price : old.low, price),
      close: price,
      volume: old.volume + volume,
      extendData: { score: score ?? old.extendData?.score ?? 0 },
    };
  }
  return next.sort(byTime);
}

export interface CandleMerge {
  series: ChartPoint[];
  candle: ChartPoint | null;
}

// A streamed transaction folded into the candle of its bucket; buckets older
// than ten minutes are left alone, and the series keeps its newest 200 candles.
export function mergeCandleTransaction(
  series: readonly ChartPoint[],
  tx: Record_,
  bucketMs: number,
  now: number,
): CandleMerge {
  const t = transactionTime(tx, now);
  const bucket = Math.floor(t / bucketMs) * bucketMs;
  if (bucket < now - LIVE_CANDLE_WINDOW_MS) return { series: [...series], candle: null };
  const price = numberOr(tx.price, 0);
  const volume = transactionVolume(tx);
  const score = present(tx.comprehensive_score) ?? 0;
  const rsi = nonZero(tx.rsi_value);
  const index = series.findIndex((c) => c.timestamp === bucket);
  let candle: ChartPoint;
  if (index < 0) {
    candle = { timestamp: bucket, open: price, high: price, low: price, close: price, volume, extendData: { score, rsi_value: rsi } };
  } else {
    const old = series[index];
    candle = {
      timestamp: bucket,
      open: old.open,
      high: Math.max(old.high, price),
      low: Math.min(old.low, price),
      close: price,
      volume: old.volume + volume,
      extendData: { score: score || old.extendData?.score || 0, rsi_value: rsi ?? old.extendData?.rsi_value },
    };
  }
  const next = index < 0 ? [...series, candle] : series.map((c, i) => (i === index ? candle : c));
  return { series: next.sort(byTime).slice(-MAX_LIVE_CANDLES), candle };
}

// A closed candle's RSI and score written onto the series' last point; nothing without an RSI.
export function applyCandleClosed(series: readonly ChartPoint[], payload: Record_): ChartPoint[] | null {
  const rsi = present(payload.rsi_value);
  if (rsi === undefined || series.length === 0) return null;
  const last = series[series.length - 1];
  const score = present(payload.comprehensive_score) ?? last.extendData?.score ?? 0;
  return [...series.slice(0, -1), { ...last, extendData: { score, rsi_value: rsi } }];
}
