// What the line chart library is given for the portfolio line: one two-point
// series per neighbouring pair, coloured by the later point's change.
import { changesOf, KIND_COLOURS, kindOfChange, type PortfolioChartState } from './portfolioState';
import { tooltipMarkup, type ClosedTrade } from './portfolioTooltip';

const WHITE = '#ffffff';
const GRID_LINE = 'rgba(255, 255, 255, 0.1)';
const AXIS_LINE = 'rgba(255, 255, 255, 0.2)';
const GAP = 15;
const EDGE = 5;

export interface SegmentDatum {
  value: [number, number];
  pointIndex: number;
  itemStyle: Record<string, unknown>;
  emphasis: Record<string, unknown>;
}

type Pair = [number, number];

// Centred on the point and kept inside the chart; above a point in the lower
// half, below one in the upper half.
export function tooltipPosition(point: Pair, content: Pair, view: Pair): Pair {
  const maxX = view[0] - content[0] - EDGE;
  const x = Math.max(EDGE, Math.min(point[0] - content[0] / 2, maxX));
  const y = point[1] > view[1] / 2 ? point[1] - content[1] - GAP : point[1] + GAP;
  return [x, y];
}

const AXIS_LOOK = {
  splitLine: { show: true, lineStyle: { color: GRID_LINE } },
  axisLine: { show: true, lineStyle: { color: AXIS_LINE } },
  axisTick: { show: true, lineStyle: { color: AXIS_LINE } },
};

export function portfolioOption(state: PortfolioChartState, trades: ClosedTrade[], formatSOL: (v: number) => string) {
  const changes = changesOf(state.data);
  const colours = changes.map((change) => KIND_COLOURS[kindOfChange(change)]);
  const datum = (i: number): SegmentDatum => ({
    value: [state.data[i].timestamp, state.data[i].value],
    pointIndex: i,
    itemStyle: { color: colours[i], borderColor: WHITE, borderWidth: 2 },
    emphasis: { itemStyle: { color: WHITE, borderColor: colours[i], borderWidth: 3 } },
  });

  const segments = state.data.slice(1).map((_, i) => {
    const kind = kindOfChange(changes[i + 1]);
    const colour = KIND_COLOURS[kind];
    return {
      type: 'line',
      name: `${kind} Segment ${i}`,
      data: [datum(i), datum(i + 1)],
      lineStyle: { color: colour, width: 4 },
      itemStyle: { color: colour },
      symbol: 'circle',
      symbolSize: 12,
      emphasis: {
        scale: 1.5,
        lineStyle: { width: 6, shadowBlur: 10, shadowColor: `${colour}99` },
      },
      cursor: 'pointer',
    };
  });

  return {
    backgroundColor: 'rgba(20, 20, 30, 0.95)',
    textStyle: { fontFamily: 'Inter, sans-serif' },
    animationDuration: 1000,
    animationEasing: 'quarticOut',
    grid: { left: 70, right: 30, top: 30, bottom: 40 },
    xAxis: {
      ...AXIS_LOOK,
      type: 'time',
      axisLabel: {
        color: WHITE,
        formatter: { year: '{yyyy}', month: '{MMM} {yyyy}', week: '{MMM} {dd}', day: '{MMM} {dd}' },
      },
    },
    yAxis: {
      ...AXIS_LOOK,
      type: 'value',
      axisLabel: { color: WHITE },
      scale: true,
      name: 'Portfolio Value (SOL)',
      nameLocation: 'middle',
      nameGap: 55,
      nameTextStyle: { color: WHITE },
    },
    tooltip: {
      trigger: 'item',
      appendTo: 'body',
      backgroundColor: 'transparent',
      borderWidth: 0,
      padding: 0,
      extraCssText: 'box-shadow: none;',
      textStyle: { color: WHITE, fontSize: 13, fontWeight: 500 },
      position: (point: Pair, _params: unknown, _dom: unknown, _rect: unknown, size: { contentSize: Pair; viewSize: Pair }) =>
        tooltipPosition(point, size.contentSize, size.viewSize),
      formatter: (params: { data?: SegmentDatum }) => {
        const index = params.data?.pointIndex;
        if (index === undefined) return '';
        return tooltipMarkup(state.data[index], changes[index], trades, formatSOL);
      },
    },
    series: state.data.length === 0 ? [{ type: 'line', name: 'Portfolio Value', data: [], itemStyle: { color: '#3B82F6' } }] : segments,
  };
}
