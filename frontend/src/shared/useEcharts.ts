import { LineChart } from 'echarts/charts';
import { GridComponent, TooltipComponent } from 'echarts/components';
import * as echarts from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';
import { useEffect, useRef, type RefObject } from 'react';

echarts.use([LineChart, GridComponent, TooltipComponent, CanvasRenderer]);

export type ChartOption = Parameters<echarts.ECharts['setOption']>[0];

// The chart element carries its instance, so that devtools and page tests read
// the library's own option rather than pixels.
export type ChartElement = HTMLDivElement & { chart?: echarts.ECharts };

// A line chart on the element: made once, given each new option whole, resized
// with the element and disposed with it.
export function useEcharts(option: ChartOption | null): RefObject<HTMLDivElement | null> {
  const element = useRef<HTMLDivElement | null>(null);
  const instance = useRef<echarts.ECharts | null>(null);

  useEffect(() => {
    const host = element.current as ChartElement | null;
    if (!host) return;
    const chart = echarts.init(host);
    instance.current = chart;
    host.chart = chart;
    const resize = new ResizeObserver(() => chart.resize());
    resize.observe(host);
    return () => {
      resize.disconnect();
      delete host.chart;
      chart.dispose();
      instance.current = null;
    };
  }, []);

  useEffect(() => {
    if (option) instance.current?.setOption(option, { notMerge: true });
  }, [option]);

  return element;
}
