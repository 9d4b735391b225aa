// The outcome of the cache's start-up, as "cache-init-complete" reports it.
export interface LoadResult {
  loaded: number;
  topScore: number;
}

// Progress of the cache's start-up, as "cache-init-progress" reports it.
export interface LoadProgress {
  current: number;
  total: number;
  percentage: number;
}

export function numberOr0(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function readLoadResult(payload: Record<string, unknown> | null): LoadResult {
  return { loaded: numberOr0(payload?.successfully_loaded), topScore: numberOr0(payload?.top_score) };
}

export function readProgress(payload: Record<string, unknown> | null): LoadProgress {
  return {
    current: numberOr0(payload?.current),
    total: numberOr0(payload?.total),
    percentage: numberOr0(payload?.percentage),
  };
}

export function LoadResultText({ loaded, topScore }: LoadResult) {
  return (
    <p>
      Successfully loaded {loaded} tokens
      <br />
      Top score: {topScore.toFixed(1)}
    </p>
  );
}
