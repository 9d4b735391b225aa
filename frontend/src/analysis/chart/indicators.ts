import type { Chart, OverlayCreate } from 'klinecharts';
import { invoke } from '../../bridge';
import { MARKER_GROUP, tradeMarkers, type TradeRecord } from './markers';

export interface MacdPeriods {
  fast: number;
  slow: number;
  signal: number;
}

export const DEFAULT_MACD: MacdPeriods = { fast: 30, slow: 100, signal: 50 };

function period(value: unknown, fallback: number): number {
  return typeof value === 'number' && value > 0 ? value : fallback;
}

export function macdPeriods(answer: unknown, defaults: MacdPeriods = DEFAULT_MACD): MacdPeriods {
  const a = (answer ?? {}) as Record<string, unknown>;
  return {
    fast: period(a.fast_period, defaults.fast),
    slow: period(a.slow_period, defaults.slow),
    signal: period(a.signal_period, defaults.signal),
  };
}

function inPane(chart: Chart, paneId: string, height: number, create: () => void): void {
  try {
    create();
    chart.setPaneOptions({ id: paneId, height });
  } catch (failure) {
    // The chart goes on without this indicator.
    console.error(`Failed to create indicator in ${paneId}:`, failure);
  }
}

export function createMacd(chart: Chart, { fast, slow, signal }: MacdPeriods): void {
  inPane(chart, 'macd_pane', 35, () =>
    chart.createIndicator({ name: 'MACD', calcParams: [fast, slow, signal], precision: 9, paneId: 'macd_pane' }),
  );
}

export function createScoreIndicator(chart: Chart): void {
  inPane(chart, 'score_pane', 35, () => chart.createIndicator({ name: 'comprehensiveScore', paneId: 'score_pane' }));
}

// Every new chart gets these; the MACD pane comes last, once its periods are known.
export function createIndicatorSet(chart: Chart, alive: () => boolean): void {
  invoke('get_macd_config').then(
    (answer) => alive() && createMacd(chart, macdPeriods(answer)),
    () => alive() && createMacd(chart, DEFAULT_MACD),
  );
  inPane(chart, 'obv_pane', 35, () => chart.createIndicator({ name: 'OBV', calcParams: [30], paneId: 'obv_pane' }));
  createScoreIndicator(chart);
  inPane(chart, 'rsi_pane', 80, () => {
    chart.createIndicator({ name: 'customRsi', paneId: 'rsi_pane' });
    chart.overrideIndicator({
      name: 'customRsi',
      paneId: 'rsi_pane',
      styles: { lines: [{ style: 'solid', smooth: false, size: 2, color: '#06b6d4' }] },
    });
  });
  try {
    chart.createIndicator({ name: 'BOLL', calcParams: [20, 2], paneId: 'candle_pane' }, true);
  } catch (failure) {
    console.error('Failed to create indicator in candle_pane:', failure);
  }
}

// New periods replace the MACD alone; the other panes keep theirs.
export function replaceMacd(chart: Chart, periods: MacdPeriods): void {
  try {
    chart.removeIndicator({ paneId: 'macd_pane', name: 'MACD' });
    createMacd(chart, periods);
  } catch (failure) {
    console.error('? Failed to update MACD indicator:', failure);
  }
}

// The user's trades of the mint as B and S markers on the nearest bars.
export async function loadTradeMarkers(chart: Chart, mint: string, alive: () => boolean): Promise<void> {
  try {
    const trades = await invoke<TradeRecord[]>('get_trades_by_mint', { mint });
    if (!alive() || !Array.isArray(trades) || trades.length === 0) return;
    chart.removeOverlay({ groupId: MARKER_GROUP });
    const bars = chart.getDataList();
    const now = Date.now();
    trades.forEach((trade, i) => {
      try {
        for (const marker of tradeMarkers(trade, i, bars, now)) chart.createOverlay(marker as OverlayCreate);
      } catch (failure) {
        console.error(`? Failed to create marker for trade ${String(trade.id)}:`, failure);
      }
    });
  } catch (failure) {
    console.error('? Failed to load trade markers:', failure);
  }
}
