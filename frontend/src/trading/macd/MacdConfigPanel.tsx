import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge';
import { failureText } from '../../bridge/errors';
import { DraftInput } from '../../shared/DraftInput';
import {
  DEFAULT_PERIODS,
  LOAD_TIMEOUT_MS,
  MACD_CONFIG_CHANGED,
  MESSAGE_MS,
  SAVE_TIMEOUT_MS,
  TIMED_OUT,
  parsePeriod,
  periodsOnly,
  periodsProblem,
  withStoredPeriods,
  withTimeout,
  type MacdPeriods,
} from './macdPeriods';

export interface MacdConfigPanelProps {
  onConfigChange?(periods: MacdPeriods): void;
  className?: string;
}

type MessageType = 'success' | 'error';

const ROWS: { key: keyof MacdPeriods; label: string; hint: string; min: number; max: number }[] = [
  { key: 'fast_period', label: 'Fast Period (EMA)', hint: 'Smaller = more reactive', min: 1, max: 50 },
  { key: 'slow_period', label: 'Slow Period (EMA)', hint: 'Larger = more stable', min: 2, max: 200 },
  { key: 'signal_period', label: 'Signal Period', hint: 'Signal smoothing', min: 1, max: 100 },
];

// Edits the MACD periods, saves them with its own commands and tells the page.
export function MacdConfigPanel({ onConfigChange, className = '' }: MacdConfigPanelProps) {
  const [periods, setPeriods] = useState<MacdPeriods>(DEFAULT_PERIODS);
  const [busy, setBusy] = useState(false);
  const [message, setMessageState] = useState<{ text: string; type: MessageType } | null>(null);
  const attached = useRef(true);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const showMessage = useCallback((text: string, type: MessageType) => {
    clearTimeout(timer.current);
    setMessageState({ text, type });
    timer.current = setTimeout(() => setMessageState(null), MESSAGE_MS);
  }, []);

  useEffect(() => {
    attached.current = true;
    setBusy(true);
    withTimeout(invoke<unknown>('get_macd_config'), LOAD_TIMEOUT_MS)
      .then(
        (answer) => attached.current && setPeriods((current) => withStoredPeriods(current, answer)),
        (failure) => {
          if (!attached.current) return;
          console.error('Failed to load MACD configuration:', failure);
          showMessage(failure === TIMED_OUT ? 'Load operation timed out. Using default values.' : 'Error loading configuration', 'error');
        },
      )
      .finally(() => attached.current && setBusy(false));
    return () => {
      attached.current = false;
      clearTimeout(timer.current);
    };
  }, [showMessage]);

  async function save(): Promise<void> {
    const problem = periodsProblem(periods);
    if (problem) {
      showMessage(problem, 'error');
      return;
    }
    const saved = periodsOnly(periods);
    setBusy(true);
    try {
      const answer = await withTimeout(
        invoke<string>('update_macd_config', {
          fastPeriod: saved.fast_period,
          slowPeriod: saved.slow_period,
          signalPeriod: saved.signal_period,
        }),
        SAVE_TIMEOUT_MS,
      );
      if (!attached.current) return;
      showMessage(String(answer), 'success');
      onConfigChange?.(saved);
      window.dispatchEvent(new CustomEvent(MACD_CONFIG_CHANGED, { detail: saved }));
    } catch (failure) {
      if (!attached.current) return;
      showMessage(failure === TIMED_OUT ? 'Save operation timed out. Please try again.' : failureText(failure), 'error');
    } finally {
      if (attached.current) setBusy(false);
    }
  }

  function reset(): void {
    setPeriods((current) => ({ ...current, ...DEFAULT_PERIODS }));
    showMessage('Configuration reset to default values', 'success');
  }

  return (
    <div className={['macd-config-panel', className].filter(Boolean).join(' ')}>
      <h4 className="macd-config-title">MACD Configuration</h4>
      <p className="macd-config-subtitle">Parameters for the MACD indicator used in trading strategies</p>
      {message && <div className={`macd-config-message ${message.type}`}>{message.text}</div>}
      {ROWS.map(({ key, label, hint, min, max }) => (
        <div className="macd-config-row" key={key}>
          <div>
            <div className="config-label">{label}</div>
            <div className="config-hint">{hint}</div>
          </div>
          <DraftInput<number>
            type="number"
            className="modern-input"
            aria-label={label}
            min={min}
            max={max}
            disabled={busy}
            value={periods[key]}
            parse={parsePeriod}
            onValue={(value) => setPeriods((current) => ({ ...current, [key]: value }))}
          />
        </div>
      ))}
      <div className="macd-config-preview">
        Preview: <strong>{`MACD(${periods.fast_period}, ${periods.slow_period}, ${periods.signal_period})`}</strong>
      </div>
      <div className="macd-config-buttons">
        <button type="button" className="modern-btn modern-btn-secondary" disabled={busy} onClick={reset}>
          Reset
        </button>
        <button type="button" className="modern-btn" disabled={busy} onClick={() => void save()}>
          {busy ? 'Saving...' : 'Save'}
        </button>
      </div>
      <div className="macd-config-info">
        <div className="macd-config-info-title">ℹ️ Information</div>
        <ul>
          <li>
            <strong>Fast Period:</strong> Short EMA for reactive signals
          </li>
          <li>
            <strong>Slow Period:</strong> Long EMA for general trend
          </li>
          <li>
            <strong>Signal Period:</strong> Signal line smoothing (DEA)
          </li>
          <li>
            <strong>Optimized default:</strong> 12, 26, 9 (common default for MACD)
          </li>
        </ul>
      </div>
    </div>
  );
}
