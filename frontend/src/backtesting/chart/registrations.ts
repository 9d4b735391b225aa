import { pointRsi, pointScore, registerMarkerOverlay, registerValueIndicator } from '../../analysis/chart/registrations';
import { showBacktestTooltip } from './tooltip';
import type { BacktestMarkerData } from './markers';

// Names of their own, so the Live Charts definitions stay as they are.
export const BACKTEST_SCORE = 'backtestComprehensiveScore';
export const BACKTEST_RSI = 'backtestCustomRsi';
export const BACKTEST_MARKERS = {
  buy: 'backtestBuyMarker',
  sell: 'backtestSellMarker',
  realBuy: 'backtestRealBuyMarker',
  realSell: 'backtestRealSellMarker',
} as const;

const BLUE = { fill: '#3b82f6', border: '#2563eb' };

export function rsiColor(value: number | undefined): string {
  if (value === undefined || value === null || Number.isNaN(value)) return '#888888';
  if (value < 30) return '#22c55e';
  if (value > 70) return '#ef4444';
  return '#eab308';
}

let registered = false;

export function registerBacktestChartExtensions(): void {
  if (registered) return;
  registered = true;
  registerValueIndicator({ name: BACKTEST_SCORE, shortName: 'Score', key: 'score', title: 'Score: ', color: '#00ff88', read: pointScore });
  registerValueIndicator({
    name: BACKTEST_RSI,
    shortName: 'RSI(14)',
    key: 'rsi',
    title: 'RSI: ',
    color: '#888888',
    read: pointRsi,
    colorOf: rsiColor,
    range: { min: 0, max: 100 },
  });
  const markers = [
    { name: BACKTEST_MARKERS.buy, letter: 'B', fill: '#22c55e', border: '#16a34a' },
    { name: BACKTEST_MARKERS.sell, letter: 'S', fill: '#ef4444', border: '#dc2626' },
    { name: BACKTEST_MARKERS.realBuy, letter: 'B', ...BLUE },
    { name: BACKTEST_MARKERS.realSell, letter: 'S', ...BLUE },
  ];
  for (const look of markers) registerMarkerOverlay<BacktestMarkerData>(look, showBacktestTooltip);
}
