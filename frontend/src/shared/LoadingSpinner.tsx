export type SpinnerSize = 'small' | 'medium' | 'large';

export function LoadingSpinner({ size = 'medium', overlay = false }: { size?: SpinnerSize; overlay?: boolean }) {
  const spinner = <div className={`loading-spinner loading-spinner-${size}`} role="status" aria-label="Loading" />;
  if (!overlay) return spinner;
  return <div className="loading-overlay">{spinner}</div>;
}
