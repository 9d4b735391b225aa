import { dispose, init, type Chart, type DataLoader, type KLineData } from 'klinecharts';
import { Maximize2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen, type Unlisten } from '../../bridge';
import { stopListening } from '../../bridge/stopListening';
import { useTradingConfiguration } from '../../config/useTradingConfiguration';
import { subscriptZeros } from '../../shared/format';
import { TokenMetrics } from '../TokenMetrics';
import type { TokenFields } from '../tokenFields';
import { chartStyles, candleType, type ChartType } from './chartStyles';
import { createIndicatorSet, createScoreIndicator, loadTradeMarkers, macdPeriods, replaceMacd } from './indicators';
import { registerChartExtensions } from './registrations';
import {
  applyCandleClosed,
  candleFromAnswer,
  livePointFromTransaction,
  mergeCandleTransaction,
  mergeLiveTransaction,
  sortedPoints,
  type ChartPoint,
} from './series';
import { configuredMode, configuredTimeframe, timeframeButtons, timeframeMs, timeframePeriod, type ChartMode } from './timeframes';

registerChartExtensions();

export interface LiveCandleChartProps {
  selectedMint: string;
  chartMode?: ChartMode;
  chartType?: ChartType;
  timeframe?: string;
  initialTimeframe?: string;
  isLiveMode?: boolean;
  tokenMetadata?: TokenFields | null;
  sharedTokenData?: TokenFields | null;
  tradeTokenData?: TokenFields | null;
  showControls?: boolean;
  onChartModeChange?(mode: ChartMode): void;
  onTimeframeChange?(timeframe: string): void;
}

// The container keeps its chart, so the page's tools can read what it draws.
export interface ChartHost extends HTMLDivElement {
  quorvelChart?: Chart;
}

interface SeriesState {
  liveData: ChartPoint[];
  ohlcvData: ChartPoint[];
  ohlcvInitiallyLoaded: boolean;
  lastLoadedMint: string | null;
  lastLoadedTimeframe: string | null;
  lastLoadKey: string | null;
  loadRunning: boolean;
  runningLoad: Promise<void> | null;
  lastPushTime: number;
  lastLoadPush: number;
  subscribeBarCallback: ((bar: KLineData) => void) | null;
  scoreLoaded: Set<string>;
}

function freshState(): SeriesState {
  return {
    liveData: [],
    ohlcvData: [],
    ohlcvInitiallyLoaded: false,
    lastLoadedMint: null,
    lastLoadedTimeframe: null,
    lastLoadKey: null,
    loadRunning: false,
    runningLoad: null,
    lastPushTime: 0,
    lastLoadPush: 0,
    subscribeBarCallback: null,
    scoreLoaded: new Set(),
  };
}

function ticker(props: LiveCandleChartProps): string {
  const symbol = [props.tradeTokenData, props.sharedTokenData, props.tokenMetadata]
    .map((source) => source?.symbol)
    .find((s) => typeof s === 'string' && s !== '');
  return (symbol as string | undefined) ?? (props.selectedMint ? props.selectedMint.slice(0, 8) : 'TOKEN');
}

function quietly(run: () => void): void {
  try {
    run();
  } catch {
    // A failing library call leaves the chart as it was.
  }
}

export function LiveCandleChart(props: LiveCandleChartProps) {
  const {
    selectedMint,
    chartMode = 'ohlcv',
    chartType = 'candle_solid',
    timeframe = '1s',
    initialTimeframe = '1s',
    showControls = true,
    onChartModeChange,
    onTimeframeChange,
  } = props;
  const { globalConfig } = useTradingConfiguration();
  const container = useRef<ChartHost>(null);
  const [chart, setChart] = useState<Chart | null>(null);
  const [currentTimeframe, setCurrentTimeframe] = useState(timeframe);
  const [isProcessingTimeframe, setProcessingTimeframe] = useState(false);
  const [pointCount, setPointCount] = useState(0);
  const state = useRef<SeriesState>(freshState());
  const live = useRef({ mint: selectedMint, mode: chartMode, timeframe: currentTimeframe, chart: null as Chart | null, props });
  live.current = { mint: selectedMint, mode: chartMode, timeframe: currentTimeframe, chart, props };
  const configSynced = useRef(false);
  const modeDanceDone = useRef(false);

  const series = (mode: ChartMode) => (mode === 'live' ? state.current.liveData : state.current.ohlcvData);

  const resize = useCallback((delay: number) => {
    setTimeout(() => live.current.chart && quietly(() => live.current.chart!.resize()), delay);
  }, []);

  // The shown series changed: bring the chart up to date by a push, or by a fresh read.
  const showSeries = useCallback(
    (mode: ChartMode, next: ChartPoint[]) => {
      const s = state.current;
      const before = series(mode);
      if (mode === 'live') s.liveData = next;
      else s.ohlcvData = next;
      if (mode !== live.current.mode || (before.length === 0 && next.length === 0)) return;
      setPointCount(next.length);
      const target = live.current.chart;
      if (!target) return;
      try {
        if (next.length === 0 || !s.subscribeBarCallback) {
          target.resetData();
        } else if (Date.now() - s.lastPushTime > 50) {
          s.subscribeBarCallback(next[next.length - 1]);
          s.lastPushTime = Date.now();
        }
      } catch (failure) {
        console.error('Failed to show chart data:', failure);
      }
      resize(100);
    },
    [resize],
  );

  const pushAfterLoad = (last: ChartPoint, onlyScore: boolean) => {
    const s = state.current;
    if (!s.subscribeBarCallback || Date.now() - s.lastLoadPush < 50) return;
    s.lastLoadPush = Date.now();
    quietly(() => s.subscribeBarCallback!(onlyScore ? { ...last, extendData: { score: last.extendData?.score ?? 0 } } : last));
  };

  // Serialised: a call while a load runs waits for that load instead of starting another.
  const loadCandles = useCallback((): Promise<void> => {
    const { mint, mode, timeframe: tf, chart: target } = live.current;
    const s = state.current;
    if (mode !== 'ohlcv' || !target || !mint) return Promise.resolve();
    const key = `${mint}-${tf}`;
    if (s.loadRunning) return s.runningLoad ?? Promise.resolve();
    if (key === s.lastLoadKey) return Promise.resolve();
    s.loadRunning = true;
    const run = async () => {
      try {
        const answer = await invoke<{ data?: unknown }>('get_chart_data', { mint, timeframe: tf, limit: 10000 });
        if (live.current.mint !== mint) return;
        if (answer && Array.isArray(answer.data)) {
          const now = Date.now();
          const candles = sortedPoints(answer.data.map((entry) => candleFromAnswer(entry as Record<string, unknown>, now)));
          quietly(() => target.setSymbol({ ticker: ticker(live.current.props), pricePrecision: 12, volumePrecision: 2 }));
          Object.assign(s, { ohlcvInitiallyLoaded: true, lastLoadedMint: mint, lastLoadedTimeframe: tf, lastLoadKey: key });
          s.ohlcvData = candles;
          setPointCount(candles.length);
          if (candles.length > 0) pushAfterLoad(candles[candles.length - 1], true);
        } else {
          showSeries('ohlcv', []);
        }
      } catch (failure) {
        console.error('Failed to load chart data:', failure);
        showSeries('ohlcv', []);
      } finally {
        s.loadRunning = false;
        s.runningLoad = null;
      }
    };
    s.runningLoad = run();
    return s.runningLoad;
  }, [showSeries]);

  const loadLive = useCallback(async () => {
    const { mint, chart: target } = live.current;
    if (!target || !mint) return;
    try {
      const answer = await invoke<unknown[]>('get_recent_transactions_by_mint', { mint, limit: 999999, sortOrder: 'asc' });
      if (live.current.mint !== mint) return;
      if (Array.isArray(answer) && answer.length > 0) {
        const now = Date.now();
        const points = sortedPoints(answer.map((tx) => livePointFromTransaction(tx as Record<string, unknown>, now)));
        quietly(() => target.setStyles({ candle: { type: 'area' } }));
        state.current.liveData = points;
        if (live.current.mode === 'live') setPointCount(points.length);
        pushAfterLoad(points[points.length - 1], false);
      } else {
        showSeries('live', []);
      }
    } catch (failure) {
      console.error('Failed to load live transactions:', failure);
      showSeries('live', []);
    }
  }, [showSeries]);

  const load = useCallback(() => (live.current.mode === 'live' ? loadLive() : loadCandles()), [loadCandles, loadLive]);

  // Markers and the score pane of the mint, half a second after its data was asked for.
  const markerTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scheduleMarkers = useCallback((force: boolean) => {
    if (markerTimer.current) clearTimeout(markerTimer.current);
    markerTimer.current = setTimeout(() => {
      const { mint, chart: target } = live.current;
      if (!target || !mint) return;
      const s = state.current;
      if (force) s.scoreLoaded.delete(mint);
      if (s.scoreLoaded.has(mint)) return;
      try {
        createScoreIndicator(target);
        s.scoreLoaded.add(mint);
      } catch (failure) {
        console.error('? Error loading comprehensive score indicator:', failure);
      }
      void loadTradeMarkers(target, mint, () => live.current.chart === target && live.current.mint === mint);
    }, 500);
  }, []);

  // A chart for the mode and candle type; a change of either builds a new one.
  useEffect(() => {
    const host = container.current;
    if (!host) return;
    let created: Chart | null = null;
    let retry: ReturnType<typeof setTimeout> | null = null;
    let reset: ReturnType<typeof setTimeout> | null = null;
    const build = () => {
      if (host.clientWidth === 0 || host.clientHeight === 0) {
        retry = setTimeout(build, 100);
        return;
      }
      try {
        created = init(host, {
          locale: 'en-US',
          timezone: 'UTC',
          styles: chartStyles(chartMode, chartType),
          layout: { barSpaceLimit: { min: 1.5, max: 20 } },
          decimalFold: { format: subscriptZeros },
        });
      } catch (failure) {
        console.error('Failed to create chart:', failure);
        created = null;
      }
      if (!created) {
        console.error('Failed to create chart: no chart object');
        return;
      }
      const target = created;
      host.quorvelChart = target;
      quietly(() => target.setBarSpace(6));
      quietly(() => target.setTimezone(Intl.DateTimeFormat().resolvedOptions().timeZone));
      const loader: DataLoader = {
        getBars: async ({ type, callback }) => {
          try {
            const { mint, mode, timeframe: tf } = live.current;
            if (type === 'forward' || type === 'backward') return callback([], false);
            if (type === 'init') {
              if (!mint) return callback([], false);
              const s = state.current;
              const loaded = s.ohlcvInitiallyLoaded && s.lastLoadedMint === mint && s.lastLoadedTimeframe === tf;
              if (mode === 'live') await loadLive();
              else if (!loaded) await loadCandles();
            }
            callback(sortedPoints(series(live.current.mode)), false);
          } catch (failure) {
            console.error('Failed to deliver chart data:', failure);
          }
        },
        subscribeBar: ({ callback }) => {
          state.current.subscribeBarCallback = callback;
        },
        unsubscribeBar: () => {
          state.current.subscribeBarCallback = null;
        },
      };
      live.current.chart = target;
      quietly(() => target.setDataLoader(loader));
      quietly(() => target.setSymbol({ ticker: ticker(live.current.props), pricePrecision: 12, volumePrecision: 2 }));
      quietly(() => target.setPeriod(chartMode === 'live' ? { type: 'second', span: 1 } : timeframePeriod(initialTimeframe)));
      createIndicatorSet(target, () => live.current.chart === target);
      reset = setTimeout(() => quietly(() => target.resetData()), 250);
      setChart(target);
    };
    build();
    return () => {
      if (retry) clearTimeout(retry);
      if (reset) clearTimeout(reset);
      state.current.subscribeBarCallback = null;
      live.current.chart = null;
      if (created) {
        delete host.quorvelChart;
        dispose(host);
      }
      setChart(null);
    };
    // initialTimeframe is read once per chart on purpose.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chartMode, chartType]);

  // Once: the mode is switched away and back, so that the first chart is built as a switch builds it.
  // The way back outlives the chart that the first switch replaces; only the component's end cancels it.
  const modeDanceBack = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (!chart || !onChartModeChange || modeDanceDone.current) return;
    modeDanceDone.current = true;
    const first = chartMode;
    onChartModeChange(first === 'live' ? 'ohlcv' : 'live');
    modeDanceBack.current = setTimeout(() => onChartModeChange(first), 30);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chart]);

  // Once the configuration and a chart exist, they decide the mode and time frame.
  useEffect(() => {
    if (configSynced.current || !globalConfig || !chart) return;
    configSynced.current = true;
    const mode = configuredMode(globalConfig);
    const tf = configuredTimeframe(globalConfig);
    if (mode !== chartMode) onChartModeChange?.(mode);
    if (tf !== currentTimeframe) {
      setCurrentTimeframe(tf);
      quietly(() => chart.setPeriod(timeframePeriod(tf)));
      onTimeframeChange?.(tf);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [globalConfig, chart]);

  // Until then a new time frame from the parent is taken over as it is.
  useEffect(() => {
    if (configSynced.current || timeframe === currentTimeframe) return;
    const s = state.current;
    const hadOther = s.ohlcvInitiallyLoaded && s.lastLoadedTimeframe !== timeframe;
    s.ohlcvInitiallyLoaded = false;
    s.lastLoadKey = null;
    setCurrentTimeframe(timeframe);
    if (hadOther && chartMode === 'ohlcv') setTimeout(() => void loadCandles(), 0);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [timeframe]);

  // A new mint starts from nothing; the same mint evaluated again reloads its markers.
  // The first mint starts from the fresh state the component was made with.
  const previousMint = useRef<string | null>(selectedMint);
  useEffect(() => {
    const s = state.current;
    if (!selectedMint) {
      state.current = { ...freshState(), subscribeBarCallback: s.subscribeBarCallback };
      setPointCount(0);
      previousMint.current = selectedMint;
      return;
    }
    if (selectedMint !== previousMint.current) {
      previousMint.current = selectedMint;
      state.current = { ...freshState(), subscribeBarCallback: s.subscribeBarCallback };
      setPointCount(0);
      if (chart) {
        quietly(() => chart.setSymbol({ ticker: ticker(live.current.props), pricePrecision: 12, volumePrecision: 2 }));
        resize(100);
      }
      const loadTimer = setTimeout(() => void load(), 100);
      scheduleMarkers(false);
      return () => clearTimeout(loadTimer);
    }
    scheduleMarkers(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedMint, chart, chartMode]);

  // Mode changes and new charts load what the mode shows.
  useEffect(() => {
    if (!chart || !selectedMint) return;
    if (chartMode === 'live') {
      quietly(() => chart.setStyles({ candle: { type: 'area' } }));
      quietly(() => chart.setPeriod({ type: 'second', span: 1 }));
    }
    void load();
    resize(200);
    setPointCount(series(chartMode).length);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chart, chartMode, selectedMint, currentTimeframe]);

  useEffect(() => {
    if (chart) quietly(() => chart.setStyles({ candle: { type: candleType(chartMode, chartType) } }));
  }, [chart, chartMode, chartType]);

  // Streamed trades and closed candles of the mint, per mint and mode.
  useEffect(() => {
    if (!selectedMint) return;
    const applied = new WeakSet<object>();
    const onTransaction = (payload: Record<string, unknown> | null) => {
      if (!payload || payload.mint !== selectedMint || applied.has(payload)) return;
      applied.add(payload);
      const s = state.current;
      const now = Date.now();
      const nextLive = mergeLiveTransaction(s.liveData, payload, now);
      s.liveData = nextLive;
      const target = live.current.chart;
      if (live.current.mode === 'live') {
        setPointCount(nextLive.length);
        if (s.subscribeBarCallback && now - s.lastPushTime > 50) {
          quietly(() => s.subscribeBarCallback!(nextLive[nextLive.length - 1]));
          s.lastPushTime = now;
        } else if (!s.subscribeBarCallback && target) {
          quietly(() => target.resetData());
        }
        return;
      }
      const merged = mergeCandleTransaction(s.ohlcvData, payload, timeframeMs(live.current.timeframe), now);
      if (!merged.candle) return;
      s.ohlcvData = merged.series;
      setPointCount(merged.series.length);
      if (s.subscribeBarCallback && now - s.lastPushTime > 100) {
        quietly(() => s.subscribeBarCallback!(merged.candle!));
        s.lastPushTime = now;
      }
    };
    const onCandleClosed = (payload: Record<string, unknown> | null) => {
      if (!payload || payload.mint !== selectedMint) return;
      const mode = live.current.mode;
      const next = applyCandleClosed(series(mode), payload);
      if (!next) return;
      if (mode === 'live') state.current.liveData = next;
      else state.current.ohlcvData = next;
      const callback = state.current.subscribeBarCallback;
      if (callback) quietly(() => callback(next[next.length - 1]));
    };
    const subscriptions: [string, Promise<Unlisten>][] = [
      ['transaction-update', listen<Record<string, unknown> | null>('transaction-update', ({ payload }) => onTransaction(payload))],
      ['candle-closed', listen<Record<string, unknown> | null>('candle-closed', ({ payload }) => onCandleClosed(payload))],
    ];
    for (const [, subscription] of subscriptions) {
      subscription.catch((failure) => console.error('Failed to setup chart event listeners:', failure));
    }
    return () => {
      for (const [name, subscription] of subscriptions) {
        subscription.then(
          (stop) => stop(),
          () => undefined,
        ).catch((failure) => console.error(`Failed to remove ${name} listener:`, failure));
      }
    };
  }, [selectedMint, chartMode]);

  // Saved MACD periods replace the MACD pane of the chart shown.
  useEffect(() => {
    if (!chart) return;
    const apply = (detail: unknown) => replaceMacd(chart, macdPeriods(detail));
    const onPageEvent = (event: Event) => apply((event as CustomEvent).detail);
    window.addEventListener('macd-config-changed', onPageEvent);
    const subscription = listen('macd-config-updated', ({ payload }) => apply(payload));
    subscription.catch((failure) => console.error('Failed to setup macd-config-updated listener:', failure));
    return () => {
      window.removeEventListener('macd-config-changed', onPageEvent);
      stopListening(subscription);
    };
  }, [chart]);

  useEffect(() => {
    const onResize = () => live.current.chart && quietly(() => live.current.chart!.resize());
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      if (markerTimer.current) clearTimeout(markerTimer.current);
      if (modeDanceBack.current) clearTimeout(modeDanceBack.current);
    };
  }, []);

  const changeTimeframe = async (next: string) => {
    if (next === currentTimeframe || chartMode !== 'ohlcv') return;
    setProcessingTimeframe(true);
    live.current.timeframe = next;
    setCurrentTimeframe(next);
    const s = state.current;
    s.lastLoadKey = null;
    s.ohlcvInitiallyLoaded = false;
    // The new period makes the chart ask for bars, which starts the load waited for below.
    if (chart) quietly(() => chart.setPeriod(timeframePeriod(next)));
    await loadCandles();
    // A load for the old time frame may have been the one waited for.
    if (s.lastLoadKey !== `${selectedMint}-${next}`) await loadCandles();
    if (chart) quietly(() => chart.resetData());
    onTimeframeChange?.(next);
    setTimeout(() => setProcessingTimeframe(false), 300);
  };

  const autoFit = () => {
    if (!chart) return;
    const points = series(chartMode);
    try {
      const range = chart.getVisibleRange();
      if (range && points.length > 0) {
        const size = chart.getSize();
        const factor = Math.max(0.1, Math.min(1, 50 / points.length));
        chart.zoomAtCoordinate(factor, size ? { x: size.width / 2, y: size.height / 2 } : undefined, 300);
        setTimeout(() => quietly(() => chart.scrollToRealTime(100)), 150);
      } else {
        chart.scrollToRealTime(150);
      }
    } catch {
      quietly(() => chart.scrollToRealTime());
    }
  };

  const isLive = chartMode === 'live';
  const buttons = timeframeButtons(globalConfig);

  return (
    <div className="live-candle-chart">
      <div className="chart-container">
        <TokenMetrics
          selectedMint={selectedMint}
          tokenMetadata={props.tokenMetadata}
          sharedTokenData={props.sharedTokenData}
          tradeTokenData={props.tradeTokenData}
        />
        {showControls && (
          <div className="chart-timeframe-header">
            <button
              type="button"
              className={['timeframe-btn', 'live-btn', isLive && 'active', !isLive && 'disabled'].filter(Boolean).join(' ')}
              disabled={!isLive}
              title={isLive ? 'Mode Live - Transactions en temps réel' : 'Désactivé en mode OHLCV'}
              onClick={() => isLive && onChartModeChange?.('live')}
            >
              LIVE
            </button>
            {buttons.map((button) => (
              <button
                key={button.value}
                type="button"
                className={[
                  'timeframe-btn',
                  !isLive && button.value === currentTimeframe && 'active',
                  isLive && 'disabled',
                  isProcessingTimeframe && 'processing',
                  button.custom && 'custom-timeframe',
                ]
                  .filter(Boolean)
                  .join(' ')}
                disabled={isLive}
                title={
                  isLive
                    ? 'Available only in OHLCV mode'
                    : button.custom
                      ? `Custom Timeframe (Global Config): ${button.label}`
                      : `Timeframe ${button.label}`
                }
                onClick={() => void changeTimeframe(button.value)}
              >
                {button.label}
              </button>
            ))}
            <label className="mode-switch-label">
              <span>LIVE</span>
              <input
                type="checkbox"
                id="chart-mode-switch"
                className="mode-switch"
                checked={!isLive}
                onChange={(event) => onChartModeChange?.(event.target.checked ? 'ohlcv' : 'live')}
              />
              <span>OHLCV</span>
            </label>
          </div>
        )}
        <div className="chart-canvas" ref={container} />
        {pointCount > 0 && (
          <div className="chart-info-bar">
            <span>{pointCount} data points</span>
            <span>{currentTimeframe}</span>
            <span>{isLive ? 'LIVE' : 'OHLCV'}</span>
            <button type="button" className="auto-fit-btn" title="Auto-fit chart to show all data points" onClick={autoFit}>
              <Maximize2 size={10} /> Auto-Fit
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
