import type { MarkerData } from './markers';
import { chartTime } from './series';
import { formatSolPrice } from '../../shared/format';

export interface TooltipLine {
  label: string;
  value: string;
  color?: string;
}

export interface TooltipContent {
  heading: string;
  headingColor: string;
  lines: TooltipLine[];
  alignment: { heading: string; color: string; lines: TooltipLine[] } | null;
}

const GREEN = '#22c55e';
const RED = '#ef4444';

function solPrice(value: unknown): string {
  return typeof value === 'number' ? formatSolPrice(value) : 'N/A';
}

function textOr(value: unknown, fallback: string): string {
  return value === null || value === undefined || value === '' ? fallback : String(value);
}

function localTime(ms: number): string {
  return new Date(ms).toLocaleString();
}

function number(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

// What the box over a trade marker says, line by line.
export function tooltipContent(data: MarkerData, now: number): TooltipContent {
  const trade = data.tradeData;
  const time = data.alignedTimestamp;
  const token = `${String(trade.mint ?? '').slice(0, 8)}...`;
  const amount = `${String(trade.amountSOL)} SOL`;
  const common = [
    { label: 'Timestamp:', value: String(time) },
    { label: 'Trade ID:', value: String(trade.id) },
  ];
  const buy = data.tradeType === 'buy';
  let lines: TooltipLine[];
  if (buy) {
    lines = [
      { label: 'Token:', value: token },
      { label: 'Price:', value: solPrice(data.price) },
      { label: 'Amount:', value: amount },
      { label: 'Date:', value: localTime(time) },
      ...common,
      { label: 'Strategy:', value: textOr(trade.strategy, 'N/A') },
      { label: 'MACD Signal:', value: textOr(trade.macd_signal_at_buy, 'N/A') },
    ];
  } else {
    const sell = number(trade.sellPrice);
    const bought = number(trade.buyPrice);
    const pnl = sell !== null && bought !== null && bought !== 0 ? ((sell - bought) / bought) * 100 : 0;
    const openDate = chartTime(trade.openDate, now);
    lines = [
      { label: 'Token:', value: token },
      { label: 'Sell Price:', value: solPrice(data.price) },
      { label: 'Buy Price:', value: solPrice(trade.buyPrice) },
      { label: 'P&L:', value: `${pnl.toFixed(2)}%`, color: pnl >= 0 ? GREEN : RED },
      { label: 'Amount:', value: amount },
      { label: 'Sell Date:', value: localTime(time) },
      { label: 'Buy Date:', value: localTime(openDate) },
      { label: 'Duration:', value: `${Math.round((time - openDate) / 60_000)} min` },
      ...common,
      { label: 'Reason:', value: textOr(trade.close_reason, 'Manual') },
    ];
  }
  const moved = data.alignedTimestamp !== data.originalTimestamp;
  return {
    heading: buy ? '?? BUY SIGNAL' : '?? SELL SIGNAL',
    headingColor: buy ? GREEN : RED,
    lines,
    alignment: moved
      ? {
          heading: '?? Alignment Info:',
          color: buy ? '#10b981' : '#f87171',
          lines: [
            { label: 'Original Time:', value: localTime(data.originalTimestamp) },
            { label: 'Aligned Time:', value: localTime(data.alignedTimestamp) },
            { label: 'Time Diff:', value: `${((data.alignedTimestamp - data.originalTimestamp) / 1000).toFixed(1)}s` },
            { label: 'Original Price:', value: solPrice(data.price) },
            { label: 'Aligned Price:', value: solPrice(data.alignedPrice) },
          ],
        }
      : null,
  };
}
