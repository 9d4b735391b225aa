import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import { fieldValue, INITIAL_PARAMS, paramsFromAnswer, simulatorConfig, type BacktestParams, type NumberField } from './backtestParams';
import { ManualBacktestChart } from './chart/ManualBacktestChart';
import { resultFigures } from './figures';

interface SimulationAnswer {
  summary?: Record<string, unknown>;
  trades?: Record<string, unknown>[];
}

const DEBOUNCE_MS = 500;
const NO_TRADES: Record<string, unknown>[] = [];

// The optimizer cannot be set up before the application is (just after the
// first set-up, say): the start is tried again, further apart each time, up
// to a few minutes, with its failure shown meanwhile.
const START_RETRIES = 10;
const startRetryDelayMs = (retry: number) => Math.min(1000 * 2 ** retry, 30_000);

const NUMBER_FIELDS: { key: NumberField; label: string; hint?: string; min: number; max: number; step: number }[] = [
  { key: 'min_market_cap', label: 'Min Market Cap (USD)', hint: 'Minimum market cap for token entry', min: 0, max: 100000, step: 1000 },
  { key: 'take_profit_pct', label: 'Take Profit (%)', min: 10, max: 500, step: 10 },
  { key: 'stop_loss_pct', label: 'Stop Loss (%)', min: 5, max: 80, step: 5 },
];

const IGNORE_RULES: { key: 'ignore_stop_loss' | 'ignore_take_profit' | 'ignore_trailing_stop'; label: string; hint: string }[] = [
  { key: 'ignore_stop_loss', label: 'Ignore Stop Loss', hint: "Don't exit on stop loss hit" },
  { key: 'ignore_take_profit', label: 'Ignore Take Profit', hint: "Don't exit on take profit hit" },
  { key: 'ignore_trailing_stop', label: 'Ignore Trailing Stop', hint: "Don't use trailing stop logic" },
];

export function ManualBacktest() {
  const [strategyConfig, setStrategyConfig] = useState<unknown>(null);
  const [loading, setLoading] = useState(true);
  const [running, setRunning] = useState(0);
  const [result, setResult] = useState<SimulationAnswer | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [params, setParams] = useState<BacktestParams>(INITIAL_PARAMS);
  const current = useRef(params);
  current.current = params;
  const attached = useRef(true);
  // Only the answer to the latest request is shown: an earlier one arriving
  // late would show figures of parameters no longer set.
  const latest = useRef(0);

  const simulate = useCallback(async (set: BacktestParams) => {
    const request = ++latest.current;
    const shown = () => attached.current && request === latest.current;
    try {
      const answer = await invoke<SimulationAnswer>('simulate_single_config', { config: simulatorConfig(set) });
      if (!shown()) return;
      setResult(answer);
      setFailure(null);
    } catch (refused) {
      console.error('Simulation failed:', refused);
      if (shown()) setFailure(failureText(refused, 'Simulation failed'));
    }
  }, []);

  useEffect(() => {
    attached.current = true;
    let ended = false;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const start = async (retries: number) => {
      try {
        await invoke('init_optimizer');
        const answer = await invoke('get_active_strategy_config');
        if (ended) return;
        setStrategyConfig(answer ?? {});
        const built = paramsFromAnswer(answer);
        if (built) setParams(built);
        setLoading(false);
        if (built) void simulate(built);
      } catch (failure) {
        console.error('Failed to load strategy configuration:', failure);
        if (ended) return;
        setLoading(false);
        if (retries < START_RETRIES) retry = setTimeout(() => void start(retries + 1), startRetryDelayMs(retries));
      }
    };
    void start(0);
    return () => {
      ended = true;
      attached.current = false;
      clearTimeout(retry);
    };
  }, [simulate]);

  // No simulation runs before the start has set the optimizer up: each would be refused.
  const started = strategyConfig !== null;
  useEffect(() => {
    if (!started) return;
    const timer = setTimeout(() => {
      setRunning((n) => n + 1);
      void simulate(current.current).finally(() => attached.current && setRunning((n) => n - 1));
    }, DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [params, started, simulate]);

  const edit = <K extends keyof BacktestParams>(key: K, value: BacktestParams[K]) => setParams((set) => ({ ...set, [key]: value }));

  if (loading) return <div className="backtest-status">Loading strategy configuration...</div>;
  if (strategyConfig === null) return <div className="backtest-status backtest-status-error">Failed to load strategy configuration</div>;

  return (
    <div className="manual-backtest">
      <div className="backtest-params">
        <h3>⚙️ Strategy Parameters</h3>
        <label className="backtest-field">
          <span className="backtest-field-label">
            Entry Score Threshold <span className="backtest-field-value">{params.entry_score.toFixed(1)}</span>
          </span>
          <input
            type="range"
            min={20}
            max={80}
            step={5}
            value={params.entry_score}
            onChange={(event) => edit('entry_score', Number(event.target.value))}
          />
        </label>
        {NUMBER_FIELDS.map(({ key, label, hint, min, max, step }) => (
          <label key={key} className="backtest-field">
            <span className="backtest-field-label">{label}</span>
            <input
              type="number"
              min={min}
              max={max}
              step={step}
              value={params[key]}
              onFocus={(event) => event.target.select()}
              onChange={(event) => edit(key, fieldValue(key, event.target.value))}
            />
            {hint && <span className="backtest-field-hint">{hint}</span>}
          </label>
        ))}
        <h3>🚫 Ignore Rules (Flexible Testing)</h3>
        {IGNORE_RULES.map(({ key, label, hint }) => (
          <label key={key} className="backtest-check">
            <input type="checkbox" checked={params[key]} onChange={(event) => edit(key, event.target.checked)} />
            <span>
              <span className="backtest-field-label">{label}</span>
              <span className="backtest-field-hint">{hint}</span>
            </span>
          </label>
        ))}
      </div>
      <div className="backtest-results">
        {running > 0 && (
          <div className="backtest-simulating">
            <LoadingSpinner />
            <span>Simulating...</span>
          </div>
        )}
        {failure !== null && (
          <div className="backtest-failure" role="alert">
            Simulation failed: {failure}
          </div>
        )}
        <div className="backtest-figures">
          {resultFigures(result?.summary).map(({ label, value, className }) => (
            <div key={label} className="backtest-figure">
              <span className="backtest-figure-label">{label}</span>
              <span className={`backtest-figure-value figure-${className}`}>{value}</span>
            </div>
          ))}
        </div>
        <h3>📊 Historical Performance</h3>
        <ManualBacktestChart trades={result?.trades ?? NO_TRADES} />
      </div>
    </div>
  );
}
