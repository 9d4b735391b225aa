import { showTooltipBox } from '../../analysis/chart/markerTooltip';
import type { TooltipContent, TooltipLine } from '../../analysis/chart/tooltipLines';
import type { BacktestMarkerData } from './markers';
import { formatSolPrice } from '../../shared/format';

const GREEN = '#22c55e';
const RED = '#ef4444';


// What the box over a backtest marker says, line by line.
export function backtestTooltipContent(data: BacktestMarkerData): TooltipContent {
  const trade = data.tradeData;
  const time = data.alignedTimestamp;
  const token = { label: 'Token:', value: `${trade.mint.slice(0, 8)}...` };
  const date = { label: 'Date:', value: new Date(time).toLocaleString() };
  let lines: TooltipLine[];
  if (data.tradeType === 'buy') {
    lines = [token, { label: 'Price:', value: formatSolPrice(data.price) }, date, { label: 'Timestamp:', value: String(time) }];
  } else {
    const pnl = trade.pnl ?? 0;
    lines = [
      token,
      { label: 'Sell Price:', value: formatSolPrice(data.price) },
      { label: 'Entry Price:', value: formatSolPrice(trade.entry_price) },
      { label: 'P&L:', value: `${pnl.toFixed(2)}%`, color: pnl >= 0 ? GREEN : RED },
      date,
      { label: 'Reason:', value: trade.exit_reason ?? 'Manual' },
    ];
  }
  const buy = data.tradeType === 'buy';
  return { heading: buy ? '📈 BUY SIGNAL' : '📉 SELL SIGNAL', headingColor: buy ? GREEN : RED, lines, alignment: null };
}

export function showBacktestTooltip(data: BacktestMarkerData, x: number, y: number): void {
  showTooltipBox(backtestTooltipContent(data), data.tradeType === 'buy', x, y);
}
