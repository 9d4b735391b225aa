import { dispose, init, type Chart, type DataLoader, type OverlayCreate } from 'klinecharts';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { subscriptZeros } from '../../shared/format';
import type { ChartHost } from '../../analysis/chart/LiveCandleChart';
import { chartStyles } from '../../analysis/chart/chartStyles';
import { hideMarkerTooltip } from '../../analysis/chart/markerTooltip';
import { MARKER_GROUP } from '../../analysis/chart/markers';
import type { ChartPoint } from '../../analysis/chart/series';
import { useTradingConfiguration } from '../../config/useTradingConfiguration';
import { candleSeconds, chartModeOf, loadChartPoints, tokensByTransactions, type TokenChoice } from './chartData';
import { addBacktestIndicators, fitBarSpace } from './indicators';
import { backtestMarkers, realMarkerTrade, simulatedMarkerTrade, type MarkerTrade } from './markers';
import { registerBacktestChartExtensions } from './registrations';

registerBacktestChartExtensions();

// The chart's points with the token they are of: a newly chosen token's markers
// wait for its own points.
interface ShownPoints {
  mint: string;
  points: ChartPoint[];
}

export interface ManualBacktestChartProps {
  // The trades of the latest simulation.
  trades?: readonly Record<string, unknown>[];
}

const NO_TRADES: readonly Record<string, unknown>[] = [];
const NOTHING_SHOWN: ShownPoints = { mint: '', points: [] };
const NO_TOKENS = 'No tokens available. Please wait for radar to detect tokens.';
const TOKENS_FAILED = 'Failed to load tokens. Check console for details.';

function quietly(run: () => void): void {
  try {
    run();
  } catch {
    // The chart keeps what it had.
  }
}

export function ManualBacktestChart({ trades = NO_TRADES }: ManualBacktestChartProps) {
  const { globalConfig, loading: configLoading } = useTradingConfiguration();
  const mode = chartModeOf(globalConfig);
  const seconds = candleSeconds(globalConfig);
  // The configuration says candles or trades: the first load waits for its answer.
  const configKnown = globalConfig !== null || !configLoading;

  const [tokens, setTokens] = useState<TokenChoice[]>([]);
  const [selectedMint, setSelectedMint] = useState('');
  const [shown, setShown] = useState<ShownPoints>(NOTHING_SHOWN);
  const [tokensLoading, setTokensLoading] = useState(false);
  const [dataLoading, setDataLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [realTrades, setRealTrades] = useState<MarkerTrade[]>([]);
  const [chart, setChart] = useState<Chart | null>(null);
  const container = useRef<ChartHost>(null);
  const attached = useRef(true);
  useEffect(() => {
    attached.current = true;
    return () => {
      attached.current = false;
    };
  }, []);

  const loadTokens = useCallback(async () => {
    setTokensLoading(true);
    setError(null);
    try {
      const rows = await invoke<TokenChoice[] | null>('get_live_tokens_data');
      if (!attached.current) return;
      if (!Array.isArray(rows) || rows.length === 0) {
        setError(NO_TOKENS);
        return;
      }
      const sorted = tokensByTransactions(rows);
      setTokens(sorted);
      setSelectedMint(sorted[0].mint);
    } catch (failure) {
      console.error('Failed to load backtest tokens:', failure);
      if (attached.current) setError(TOKENS_FAILED);
    } finally {
      if (attached.current) setTokensLoading(false);
    }
  }, []);

  useEffect(() => {
    void loadTokens();
  }, [loadTokens]);

  // Answers for a token no longer chosen are dropped.
  useEffect(() => {
    if (!selectedMint) return;
    let current = true;
    setRealTrades([]);
    invoke<Record<string, unknown>[]>('get_real_trades_for_token', { mint: selectedMint }).then(
      (rows) => current && setRealTrades(Array.isArray(rows) ? rows.map(realMarkerTrade) : []),
      (failure) => console.error('Failed to load real trades:', failure),
    );
    return () => {
      current = false;
    };
  }, [selectedMint]);

  useEffect(() => {
    if (!selectedMint || !configKnown) return;
    let current = true;
    setDataLoading(true);
    setError(null);
    void loadChartPoints(selectedMint, mode, seconds).then((answer) => {
      if (!current) return;
      if ('error' in answer) setError(answer.error);
      else setShown({ mint: selectedMint, points: answer.points });
      setDataLoading(false);
    });
    return () => {
      current = false;
    };
  }, [selectedMint, mode, seconds, configKnown]);

  const symbol = tokens.find((t) => t.mint === selectedMint)?.symbol;
  const build = useRef({ mode, seconds, symbol });
  build.current = { mode, seconds, symbol };

  // A new chart for every new list of points.
  const { points } = shown;
  useEffect(() => {
    const host = container.current;
    if (!host || points.length === 0) return;
    const { mode: shownMode, seconds: span, symbol: ticker } = build.current;
    let created: Chart | null = null;
    try {
      created = init(host, {
        locale: 'en-US',
        timezone: 'UTC',
        styles: chartStyles(shownMode, 'candle_solid'),
        decimalFold: { format: subscriptZeros },
      });
    } catch (failure) {
      console.error('Failed to create backtest chart:', failure);
    }
    if (!created) return;
    const target = created;
    host.quorvelChart = target;
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    if (zone) quietly(() => target.setTimezone(zone));
    const loader: DataLoader = {
      getBars: ({ type, callback }) => callback(type === 'init' ? points : [], false),
      subscribeBar: () => undefined,
    };
    quietly(() => target.setDataLoader(loader));
    quietly(() => target.setSymbol({ ticker: ticker || 'TOKEN', pricePrecision: 12, volumePrecision: 2 }));
    quietly(() => target.setPeriod({ type: 'second', span: shownMode === 'ohlcv' ? span : 1 }));
    let alive = true;
    const timers: ReturnType<typeof setTimeout>[] = [];
    timers.push(
      setTimeout(() => {
        quietly(() => target.resetData());
        timers.push(
          setTimeout(() => {
            quietly(() => target.resize());
            void addBacktestIndicators(target, () => alive);
            quietly(() => target.setBarSpace(fitBarSpace(host.clientWidth, points.length)));
            quietly(() => target.scrollToRealTime());
            setChart(target);
          }, 200),
        );
      }, 100),
    );
    return () => {
      alive = false;
      timers.forEach(clearTimeout);
      hideMarkerTooltip();
      delete host.quorvelChart;
      dispose(host);
      setChart(null);
    };
  }, [points]);

  const simulated = useMemo(() => trades.map(simulatedMarkerTrade), [trades]);

  useEffect(() => {
    if (!chart) return;
    // Markers of an earlier simulation go, even when the new one traded nothing here;
    // a box left over a removed marker would stay up.
    hideMarkerTooltip();
    quietly(() => chart.removeOverlay({ groupId: MARKER_GROUP }));
    if (shown.mint !== selectedMint) return;
    for (const marker of backtestMarkers(realTrades, simulated, shown.mint, shown.points)) {
      try {
        chart.createOverlay(marker as OverlayCreate);
      } catch (failure) {
        console.error(`Failed to create marker ${marker.id}:`, failure);
      }
    }
  }, [chart, realTrades, simulated, selectedMint, shown]);

  useEffect(() => {
    const onResize = () => chart && quietly(() => chart.resize());
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [chart]);

  const loading = tokensLoading || dataLoading;
  return (
    <div className="manual-backtest-chart">
      <div className="backtest-token-row">
        <label htmlFor="token-select">Select Token: </label>
        <select
          id="token-select"
          value={selectedMint}
          disabled={loading || tokens.length === 0}
          onChange={(event) => setSelectedMint(event.target.value)}
        >
          {tokens.length === 0 ? (
            <option value="">No tokens available</option>
          ) : (
            tokens.map((token) => (
              <option key={token.mint} value={token.mint}>
                {`${token.symbol ?? ''} (${token.transaction_count ?? 0} transactions)`}
              </option>
            ))
          )}
        </select>
        <button type="button" className="backtest-refresh" disabled={loading} onClick={() => void loadTokens()}>
          {loading ? '🔄' : '↻'} Refresh
        </button>
      </div>
      {loading && <div className="backtest-chart-note">Loading chart data...</div>}
      {error && <div className="backtest-chart-error">{error}</div>}
      <div className="backtest-chart-area">
        <div className="backtest-chart-canvas" ref={container} />
        {!loading && tokens.length === 0 && !error && (
          <div className="backtest-chart-empty">
            <div>No tokens available for backtesting</div>
            <div className="backtest-chart-empty-hint">Tokens will appear once the radar detects them</div>
          </div>
        )}
      </div>
    </div>
  );
}
