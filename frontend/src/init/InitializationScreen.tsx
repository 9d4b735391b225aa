import { useEffect, useState } from 'react';
import { CircleCheck, Cpu, Zap } from 'lucide-react';
import { listen, type Unlisten } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import { LoadResultText, readLoadResult, readProgress, type LoadProgress } from '../shared/cacheLoad';
import { LoadingSpinner } from '../shared/LoadingSpinner';

const STEPS = [
  { title: 'Initializing System', description: 'Starting Quorvel V2 engine...' },
  { title: 'Loading Database', description: 'Connecting to token database...' },
  { title: 'Processing Tokens', description: 'Recalculating comprehensive scores...' },
  { title: 'Establishing Connection', description: 'Connecting to real-time data feeds...' },
  { title: 'Ready to Trade', description: 'Quorvel V2 is ready!' },
];
const LOADING = 1;
const PROCESSING = 2;
const READY = 4;

export const FALLBACK_MS = 5_000;
export const PANEL_MS = 500;
export const LISTENER_FAILURE_DELAY_MS = 3_000;
export const LISTENER_FAILURE_PANEL_MS = 1_500;

export function InitializationScreen() {
  const [step, setStep] = useState(0);
  const [progress, setProgress] = useState<LoadProgress>({ current: 0, total: 0, percentage: 0 });
  const [completed, setCompleted] = useState(false);
  const [result, setResult] = useState({ loaded: 0, topScore: 0 });
  const [message, setMessage] = useState(STEPS[0].description);

  useEffect(() => {
    let active = true;
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (ms: number, run: () => void) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        if (active) run();
      }, ms);
      timers.add(timer);
      return timer;
    };

    const ready = (panelMs: number) => {
      setStep(READY);
      setMessage(STEPS[READY].description);
      setCompleted(true);
      later(panelMs, () => setCompleted(false));
    };

    setStep(LOADING);
    setMessage(STEPS[LOADING].description);
    let fallback: ReturnType<typeof setTimeout> | null = later(FALLBACK_MS, () => ready(PANEL_MS));
    const cancelFallback = () => {
      if (!fallback) return;
      clearTimeout(fallback);
      timers.delete(fallback);
      fallback = null;
    };

    const subscriptions: Promise<Unlisten>[] = [
      listen<Record<string, unknown> | null>('cache-init-progress', ({ payload }) => {
        cancelFallback();
        setProgress(readProgress(payload));
        setStep(PROCESSING);
        setMessage(STEPS[PROCESSING].description);
      }),
      listen<Record<string, unknown> | null>('cache-init-complete', ({ payload }) => {
        cancelFallback();
        setResult(readLoadResult(payload));
        ready(PANEL_MS);
      }),
      listen('cache-cleared', () => {
        cancelFallback();
        ready(PANEL_MS);
      }),
    ];

    Promise.all(subscriptions).catch((failure) => {
      if (!active) return;
      console.error('Failed to setup initialization listeners:', failure);
      cancelFallback();
      later(LISTENER_FAILURE_DELAY_MS, () => ready(LISTENER_FAILURE_PANEL_MS));
    });

    return () => {
      active = false;
      for (const timer of timers) clearTimeout(timer);
      stopListening(...subscriptions);
    };
  }, []);

  const totalKnown = progress.total > 0;
  const barValue = completed ? 100 : totalKnown ? progress.percentage : (step / READY) * 100;
  const current = STEPS[step];
  const description =
    step === PROCESSING && totalKnown
      ? `Analysing token ${progress.current}/${progress.total}`
      : message || current?.description || 'Preparing your trading environment...';

  return (
    <div className="init-screen">
      <div className="init-card">
        {completed ? (
          <div className="init-complete">
            <CircleCheck size={80} color="#22c55e" />
            <h2>System Ready!</h2>
            <LoadResultText {...result} />
            <ProgressBar value={100} />
            <div className="init-status">
              <Zap size={16} />
              <span>Ready for trading!</span>
            </div>
          </div>
        ) : (
          <div className="init-progress">
            <ProgressRing value={barValue} />
            <h2>{current?.title ?? 'Initializing Quorvel V2'}</h2>
            <p className="init-description">{description}</p>
            <ProgressBar value={barValue} />
            <div className="init-status">
              <Cpu size={16} />
              <span>
                {step === PROCESSING && totalKnown
                  ? 'Processing comprehensive scores...'
                  : 'AI-powered token analysis in progress'}
              </span>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

function ProgressBar({ value }: { value: number }) {
  return (
    <div
      className="init-bar"
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(value)}
    >
      <div className="init-bar-fill" style={{ width: `${value}%` }} />
    </div>
  );
}

const RING_RADIUS = 54;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

function ProgressRing({ value }: { value: number }) {
  return (
    <div className="init-ring">
      <svg viewBox="0 0 120 120" aria-hidden="true">
        <circle className="init-ring-track" cx="60" cy="60" r={RING_RADIUS} />
        <circle
          className="init-ring-fill"
          cx="60"
          cy="60"
          r={RING_RADIUS}
          strokeDasharray={RING_LENGTH}
          strokeDashoffset={RING_LENGTH * (1 - Math.min(Math.max(value, 0), 100) / 100)}
        />
      </svg>
      <div className="init-ring-spinner">
        <LoadingSpinner size="large" />
      </div>
    </div>
  );
}
