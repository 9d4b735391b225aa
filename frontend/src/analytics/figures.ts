// Derived figures and number formats of the balance and trading panel and the
// portfolio chart.

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function formatSOL(value: unknown): string {
  return finite(value) ? value.toFixed(9) : '0.000000000';
}

export function formatSolAmount(value: unknown): string {
  return `${formatSOL(value)} SOL`;
}

export function formatPercent(value: unknown): string {
  return finite(value) ? `${value.toFixed(2)}%` : '0.00%';
}

// "+" for zero and above, the number's own "-" below.
export function signOf(value: number): string {
  return value >= 0 ? '+' : '';
}

export function winRatePercent(wins: number, losses: number, totalTrades: number): number {
  if (totalTrades <= 0 || wins + losses === 0) return 0;
  return (wins / (wins + losses)) * 100;
}

export function balanceSharePercent(totalPnl: number, balanceSol: number): number {
  return balanceSol > 0 && totalPnl !== 0 ? (totalPnl / balanceSol) * 100 : 0;
}

export function modeLabel(mode: string): string {
  return mode ? mode.toUpperCase() : 'SIMULATION';
}

export function drawdownTone(percent: number): 'positive' | 'warning' | 'negative' {
  if (percent <= 10) return 'positive';
  return percent <= 20 ? 'warning' : 'negative';
}

export function formatProfitFactor(value: unknown): string {
  return finite(value) ? value.toFixed(2) : 'N/A';
}

export function formatMinutes(value: unknown): string {
  return `${(finite(value) ? value : 0).toFixed(1)}m`;
}

export function toneOf(value: number): 'positive' | 'negative' {
  return value >= 0 ? 'positive' : 'negative';
}
