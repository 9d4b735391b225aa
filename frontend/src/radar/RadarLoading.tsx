import { useEffect, useRef, useState } from 'react';
import { listen, type Unlisten } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import { LoadResultText, readLoadResult, readProgress, type LoadProgress } from '../shared/cacheLoad';
import { LoadingSpinner } from '../shared/LoadingSpinner';

export const COMPLETION_PANEL_MS = 2_000;

type Phase = 'cleanup' | 'cache_loading' | 'complete';

type Payload = Record<string, unknown> | null;

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

// The cache's start-up as the back end reports it: cleanup, loading with progress, then done.
export function RadarLoading() {
  const [phase, setPhase] = useState<Phase>('cleanup');
  const [message, setMessage] = useState('Nettoyage en cours...');
  const [progress, setProgress] = useState<LoadProgress>({ current: 0, total: 0, percentage: 0 });
  const [currentToken, setCurrentToken] = useState({ mint: '', symbol: 'UNK' });
  const [showCompletion, setShowCompletion] = useState(false);
  const [result, setResult] = useState({ loaded: 0, topScore: 0 });
  const hasCompleted = useRef(false);

  useEffect(() => {
    let active = true;
    let completionTimer: ReturnType<typeof setTimeout> | null = null;

    const complete = () => {
      hasCompleted.current = true;
      setPhase('complete');
      setShowCompletion(true);
      completionTimer = setTimeout(() => active && setShowCompletion(false), COMPLETION_PANEL_MS);
    };
    const unlessCompleted =
      <T,>(handle: (payload: T) => void) =>
      ({ payload }: { payload: T }) => {
        if (active && !hasCompleted.current) handle(payload);
      };

    const subscriptions: Promise<Unlisten>[] = [
      listen<Payload>(
        'initial-loading-state-change',
        unlessCompleted((payload) => {
          if (payload?.isLoading === true) {
            if (payload.phase === 1) {
              setPhase('cleanup');
              setMessage('Nettoyage des anciens tokens...');
            } else if (payload.phase === 2) {
              setPhase('cache_loading');
              setMessage('Chargement du cache...');
            }
            setShowCompletion(false);
          } else if (payload?.isLoading === false && payload.phase === 3) {
            complete();
          }
        }),
      ),
      listen<Payload>(
        'cache-init-progress',
        unlessCompleted((payload) => {
          setProgress(readProgress(payload));
          setCurrentToken({ mint: textOr(payload?.mint, ''), symbol: textOr(payload?.symbol, 'UNK') });
          setPhase('cache_loading');
        }),
      ),
      listen<Payload>(
        'cache-init-complete',
        unlessCompleted((payload) => {
          setResult(readLoadResult(payload));
          complete();
        }),
      ),
    ];

    return () => {
      active = false;
      if (completionTimer) clearTimeout(completionTimer);
      stopListening(...subscriptions);
    };
  }, []);

  if (showCompletion) {
    return (
      <div className="radar-loading">
        <div className="radar-loading-done">✅</div>
        <h3>Cache Ready!</h3>
        <LoadResultText {...result} />
      </div>
    );
  }

  const counting = phase === 'cache_loading' && progress.total > 0;
  let title = message || 'Initialisation...';
  if (phase === 'cleanup') title = 'Nettoyage initial...';
  else if (counting) title = `Chargement tokens... ${progress.current}/${progress.total}`;

  return (
    <div className="radar-loading">
      <LoadingSpinner size="large" />
      <h3>{title}</h3>
      {counting && (
        <>
          <div className="radar-loading-bar" role="progressbar" aria-valuenow={progress.percentage}>
            <span className="radar-loading-percent">{progress.percentage}%</span>
            <div className="radar-loading-fill" style={{ width: `${progress.percentage}%` }} />
          </div>
          <p className="radar-loading-token">
            Processing: {currentToken.symbol} ({currentToken.mint})
          </p>
        </>
      )}
      {phase === 'cleanup' ? (
        <p className="radar-loading-description">
          Suppression des tokens orphelins pour optimiser les performances.
          <br />
          Cette étape assure la cohérence des données.
        </p>
      ) : (
        <p className="radar-loading-description">
          Quorvel recalcule les scores complets pour tous les tokens.
          <br />
          Synchronisation parfaite avec la base de données garantie.
        </p>
      )}
    </div>
  );
}
