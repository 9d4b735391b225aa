import type { CandleType, DeepPartial, Styles } from 'klinecharts';
import type { ChartMode } from './timeframes';

export type ChartType = 'candle_solid' | 'candle' | 'area';

const FONT = "Inter, 'Segoe UI', Roboto, Helvetica, Arial, sans-serif";
const UP = '#26A69A';
const DOWN = '#EF5350';
const SAME = '#3b82f6';

// The library calls hollow candles "candle_stroke".
export function candleType(mode: ChartMode, chartType: ChartType): CandleType {
  if (mode === 'live' || chartType === 'area') return 'area';
  return chartType === 'candle' ? 'candle_stroke' : 'candle_solid';
}

export function chartStyles(mode: ChartMode, chartType: ChartType): DeepPartial<Styles> {
  const line = { show: true, size: 1, color: '#2a2a2a', style: 'solid' as const };
  const axis = { show: true, tickText: { size: 11, weight: 400, color: '#ffffff', family: FONT } };
  const crosshairText = {
    color: '#ffffff',
    backgroundColor: '#1a1a2e',
    size: 11,
    weight: 500,
    borderColor: '#3b82f6',
    borderSize: 1,
    family: FONT,
  };
  const live = mode === 'live';
  return {
    grid: { show: true, horizontal: line, vertical: line },
    candle: {
      type: candleType(mode, chartType),
      area: {
        lineSize: 2,
        lineColor: '#3b82f6',
        value: 'close',
        smooth: true,
        backgroundColor: [
          { offset: 0, color: 'rgba(59, 130, 246, 0.1)' },
          { offset: 1, color: 'rgba(59, 130, 246, 0.05)' },
        ],
        point: { show: false },
      },
      bar: {
        upColor: UP,
        downColor: DOWN,
        noChangeColor: SAME,
        upBorderColor: UP,
        downBorderColor: DOWN,
        noChangeBorderColor: SAME,
        upWickColor: UP,
        downWickColor: DOWN,
        noChangeWickColor: SAME,
      },
      priceMark: live
        ? {}
        : {
            high: { show: true, color: UP, textFamily: FONT },
            low: { show: true, color: DOWN, textFamily: FONT },
            last: { text: { color: '#ffffff' } },
          },
      tooltip: live
        ? {}
        : {
            showRule: 'always',
            showType: 'standard',
            legend: {
              color: '#ffffff',
              family: FONT,
              size: 12,
              weight: 400,
              template: [
                { title: 'T: ', value: '{time}' },
                { title: 'O: ', value: '{open}' },
                { title: 'C: ', value: '{close}' },
                { title: 'H: ', value: '{high}' },
                { title: 'L: ', value: '{low}' },
                { title: 'V: ', value: '{volume}' },
              ],
            },
          },
    },
    xAxis: axis,
    yAxis: axis,
    crosshair: {
      horizontal: { line: { color: '#ffffff', size: 1 }, text: crosshairText },
      vertical: { line: { color: '#ffffff', size: 1 }, text: crosshairText },
    },
    indicator: {
      lastValueMark: { text: { color: '#ffffff', size: 11, weight: 500 } },
      tooltip: { legend: { family: FONT, size: 12, weight: 400, defaultValue: 'N/A' } },
    },
    separator: { size: 1, color: '#333' },
  };
}
