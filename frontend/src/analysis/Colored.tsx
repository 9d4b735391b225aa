export interface ColoredProps {
  value: number | string | null | undefined;
  good: number;
  medium: number;
  suffix?: string;
  digits?: number;
  color?: string;
  invert?: boolean;
}

const GOOD = '#10b981';
const MEDIUM = '#f59e0b';
const BAD = '#ef4444';

export function bandColor(value: number, good: number, medium: number, invert: boolean): string {
  if (invert) return value <= good ? GOOD : value <= medium ? MEDIUM : BAD;
  return value >= good ? GOOD : value >= medium ? MEDIUM : BAD;
}

// A figure coloured against two thresholds; texts are shown as given but compared as numbers.
export function Colored({ value, good, medium, suffix = '%', digits = 1, color, invert = false }: ColoredProps) {
  const numeric = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (value === null || value === undefined || !Number.isFinite(numeric)) {
    return <span style={{ color: '#9ca3af', fontWeight: 600 }}>N/A</span>;
  }
  const text = typeof value === 'number' ? value.toFixed(digits) : value;
  return (
    <span style={{ color: color ?? bandColor(numeric, good, medium, invert), fontWeight: 600 }}>
      {text}
      {suffix}
    </span>
  );
}
