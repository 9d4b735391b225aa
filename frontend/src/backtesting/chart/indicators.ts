import type { Chart, IndicatorCreate } from 'klinecharts';
import { invoke } from '../../bridge';
import { macdPeriods, type MacdPeriods } from '../../analysis/chart/indicators';
import { BACKTEST_RSI, BACKTEST_SCORE } from './registrations';

export const BACKTEST_MACD: MacdPeriods = { fast: 12, slow: 26, signal: 9 };

async function periods(): Promise<MacdPeriods> {
  try {
    return macdPeriods(await invoke('get_macd_config'), BACKTEST_MACD);
  } catch {
    return BACKTEST_MACD;
  }
}

// The five panes, in order; a failure leaves the ones added before it.
export async function addBacktestIndicators(chart: Chart, alive: () => boolean): Promise<void> {
  const { fast, slow, signal } = await periods();
  if (!alive()) return;
  const panes: [IndicatorCreate, number | null][] = [
    [{ name: 'MACD', precision: 9, calcParams: [fast, slow, signal], paneId: 'macd_pane' }, 35],
    [{ name: 'OBV', paneId: 'obv_pane' }, 35],
    [{ name: 'BOLL', calcParams: [20, 2], paneId: 'candle_pane' }, null],
    [{ name: BACKTEST_SCORE, paneId: 'score_pane' }, 35],
    [{ name: BACKTEST_RSI, paneId: 'rsi_pane' }, 50],
  ];
  try {
    for (const [indicator, height] of panes) {
      chart.createIndicator(indicator, height === null);
      if (height !== null) chart.setPaneOptions({ id: indicator.paneId, height });
    }
  } catch (failure) {
    console.error('Failed to add backtest indicators:', failure);
  }
}

// Every point in view: the width shared out, between 1 and 50 px a bar.
export function fitBarSpace(width: number | undefined, count: number): number {
  const space = Math.floor((width && width > 0 ? width : 1200) / Math.max(count, 1));
  return Math.min(50, Math.max(1, space));
}
