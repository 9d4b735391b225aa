import type { KLineData, OverlayCreate } from 'klinecharts';
import { alignToBar, MARKER_GROUP } from '../../analysis/chart/markers';
import { BACKTEST_MARKERS } from './registrations';

// A trade in the fields the markers read, real or simulated.
export interface MarkerTrade {
  mint: string;
  is_real: boolean;
  entry_timestamp: number | null;
  entry_price: number | null;
  exit_timestamp: number | null;
  exit_price: number | null;
  pnl: number | null;
  exit_reason: string | null;
}

export interface BacktestMarkerData {
  tradeType: 'buy' | 'sell';
  price: number;
  alignedPrice: number;
  originalTimestamp: number;
  alignedTimestamp: number;
  tradeData: MarkerTrade;
  isReal: boolean;
}

type Row = Record<string, unknown>;

function numberOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

// Stored dates in seconds become milliseconds, as every time the pages read.
function time(value: unknown): number | null {
  const n = numberOrNull(value);
  if (n === null) return null;
  return n > 0 && n < 1e12 ? n * 1000 : n;
}

type Columns = Record<'entry_timestamp' | 'entry_price' | 'exit_timestamp' | 'exit_price' | 'pnl' | 'exit_reason', string>;

function markerTrade(row: Row, isReal: boolean, columns: Columns): MarkerTrade {
  return {
    mint: String(row.mint ?? ''),
    is_real: isReal,
    entry_timestamp: time(row[columns.entry_timestamp]),
    entry_price: numberOrNull(row[columns.entry_price]),
    exit_timestamp: time(row[columns.exit_timestamp]),
    exit_price: numberOrNull(row[columns.exit_price]),
    pnl: numberOrNull(row[columns.pnl]),
    exit_reason: textOrNull(row[columns.exit_reason]),
  };
}

// A stored trade row of the token, named by the trade table's columns.
export function realMarkerTrade(row: Row): MarkerTrade {
  return markerTrade(row, true, {
    entry_timestamp: 'open_date',
    entry_price: 'buy_price',
    exit_timestamp: 'close_date',
    exit_price: 'sell_price',
    pnl: 'realized_pnl_pct',
    exit_reason: 'exit_reason',
  });
}

// A trade of the simulation's answer.
export function simulatedMarkerTrade(row: Row): MarkerTrade {
  return markerTrade(row, false, {
    entry_timestamp: 'entry_timestamp',
    entry_price: 'entry_price',
    exit_timestamp: 'exit_timestamp',
    exit_price: 'exit_price',
    pnl: 'pnl',
    exit_reason: 'exit_reason',
  });
}

const positive = (value: number | null): value is number => value !== null && value > 0;

function marker(
  trade: MarkerTrade,
  index: number,
  type: 'buy' | 'sell',
  at: number,
  price: number,
  points: readonly KLineData[],
): OverlayCreate<BacktestMarkerData> {
  const point = alignToBar(points, at, price);
  const real = trade.is_real;
  const name = type === 'buy' ? (real ? BACKTEST_MARKERS.realBuy : BACKTEST_MARKERS.buy) : real ? BACKTEST_MARKERS.realSell : BACKTEST_MARKERS.sell;
  return {
    id: `trade_${index}_${type}`,
    groupId: MARKER_GROUP,
    name,
    points: [point],
    extendData: {
      tradeType: type,
      price,
      alignedPrice: point.value,
      originalTimestamp: at,
      alignedTimestamp: point.timestamp,
      tradeData: trade,
      isReal: real,
    },
    lock: true,
    visible: true,
    zLevel: 10,
  };
}

// The token's real trades first, then its simulated ones, each once; a trade
// without an entry gets no marker, one without a priced exit only its buy.
export function backtestMarkers(
  real: readonly MarkerTrade[],
  simulated: readonly MarkerTrade[],
  mint: string,
  points: readonly KLineData[],
): OverlayCreate<BacktestMarkerData>[] {
  const trades = [...new Set([...real, ...simulated])].filter((trade) => trade.mint === mint);
  const markers: OverlayCreate<BacktestMarkerData>[] = [];
  trades.forEach((trade, n) => {
    if (!positive(trade.entry_timestamp) || !positive(trade.entry_price)) return;
    markers.push(marker(trade, n, 'buy', trade.entry_timestamp, trade.entry_price, points));
    if (trade.exit_timestamp === null || trade.exit_price === null) return;
    if (!positive(trade.exit_timestamp) || !positive(trade.exit_price)) return;
    markers.push(marker(trade, n, 'sell', trade.exit_timestamp, trade.exit_price, points));
  });
  return markers;
}
