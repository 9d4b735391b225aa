// Texts of the chart header's figures and of the view's description.

function present(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value !== 0;
}

export function compactAmount(value: number | null | undefined, sign = '$'): string {
  if (!present(value)) return '--';
  if (value >= 1e6) return `${sign}${(value / 1e6).toFixed(2)}M`;
  if (value >= 1e3) return `${sign}${(value / 1e3).toFixed(2)}K`;
  return `${sign}${value.toFixed(2)}`;
}

export function scoreText(value: number | null | undefined): string {
  return present(value) ? value.toFixed(1) : '--';
}

export type ScoreClass = 'excellent' | 'good' | 'moderate' | 'poor';

export function scoreClass(score: number): ScoreClass {
  if (score >= 75) return 'excellent';
  if (score >= 55) return 'good';
  if (score >= 35) return 'moderate';
  return 'poor';
}

export function describedScore(score: unknown): string {
  if (typeof score !== 'number' || !Number.isFinite(score)) return 'N/A';
  return score === 0 ? '0' : score.toFixed(1);
}
