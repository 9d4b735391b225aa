import {
  registerIndicator,
  registerOverlay,
  type IndicatorFigureStylesCallback,
  type KLineData,
  type OverlayTemplate,
} from 'klinecharts';
import type { MarkerData } from './markers';
import { hideMarkerTooltip, showMarkerTooltip } from './markerTooltip';
import type { PointExtra } from './series';

type Values = Record<string, number | undefined>;

function pointExtra(point: KLineData): PointExtra | undefined {
  return point.extendData as PointExtra | undefined;
}

// A score of 0 means none was computed for the point.
export function pointScore(point: KLineData): number | undefined {
  const score = pointExtra(point)?.score;
  return typeof score === 'number' && score > 0 ? score : undefined;
}

export function pointRsi(point: KLineData): number | undefined {
  return pointExtra(point)?.rsi_value;
}

export interface ValueIndicator {
  name: string;
  shortName: string;
  key: string;
  title: string;
  color: string;
  read(point: KLineData): number | undefined;
  // A colour per value instead of the one line colour.
  colorOf?(value: number | undefined): string;
  range?: { min: number; max: number };
}

// An indicator that draws one value the back end computed for each point.
export function registerValueIndicator({ name, shortName, key, title, color, read, colorOf, range }: ValueIndicator): void {
  const styles: IndicatorFigureStylesCallback<Values> | undefined = colorOf
    ? ({ data }) => ({ color: colorOf(data.current?.[key]) })
    : undefined;
  registerIndicator<Values>({
    name,
    shortName,
    precision: 1,
    figures: [{ key, title, type: 'line', styles }],
    styles: {
      lines: [{ style: 'solid', smooth: false, size: 2, color }],
    },
    minValue: range?.min ?? null,
    maxValue: range?.max ?? null,
    calc: (points) => points.map((point) => ({ [key]: read(point) })),
  });
}

export interface MarkerLook {
  name: string;
  letter: string;
  fill: string;
  border: string;
}

// A lettered circle on one point; the tooltip shows while the pointer is on it.
export function registerMarkerOverlay<D>({ name, letter, fill, border }: MarkerLook, showTooltip: (data: D, x: number, y: number) => void): void {
  const template: OverlayTemplate<D> = {
    name,
    totalStep: 2,
    needDefaultPointFigure: false,
    needDefaultXAxisFigure: false,
    needDefaultYAxisFigure: false,
    mode: 'normal',
    modeSensitivity: 8,
    createPointFigures: ({ overlay, coordinates }) => {
      if (!overlay.extendData || coordinates.length === 0) return [];
      const { x, y } = coordinates[0];
      return [
        {
          type: 'circle',
          attrs: { x, y, r: 12 },
          styles: { style: 'stroke_fill', color: fill, borderColor: border, borderSize: 2, borderStyle: 'solid' },
        },
        {
          type: 'text',
          attrs: { x, y, text: letter, align: 'center', baseline: 'middle' },
          styles: { color: '#ffffff', size: 11, weight: 'bold', family: 'Arial', backgroundColor: 'transparent', borderSize: 0 },
        },
      ];
    },
    onMouseEnter: ({ overlay, pageX, pageY }) => {
      if (overlay.extendData) showTooltip(overlay.extendData, (pageX ?? 0) - window.scrollX, (pageY ?? 0) - window.scrollY);
    },
    onMouseLeave: () => hideMarkerTooltip(),
  };
  registerOverlay(template);
}

let registered = false;

// The program's own indicators and the trade markers, once per page.
export function registerChartExtensions(): void {
  if (registered) return;
  registered = true;
  registerValueIndicator({
    name: 'comprehensiveScore',
    shortName: 'Score',
    key: 'score',
    title: 'Score: ',
    color: '#00ff88',
    read: pointScore,
  });
  registerValueIndicator({
    name: 'customRsi',
    shortName: 'RSI(14)',
    key: 'rsi',
    title: 'RSI: ',
    color: '#06b6d4',
    read: pointRsi,
  });
  registerMarkerOverlay<MarkerData>({ name: 'buyMarker', letter: 'B', fill: '#22c55e', border: '#16a34a' }, showMarkerTooltip);
  registerMarkerOverlay<MarkerData>({ name: 'sellMarker', letter: 'S', fill: '#ef4444', border: '#dc2626' }, showMarkerTooltip);
}
