// The six result figures of a simulation and how each is coloured.
export type FigureClass = 'positive' | 'negative' | 'neutral';

export interface Figure {
  label: string;
  value: string;
  className: FigureClass;
}

type Summary = Record<string, unknown>;

function n(summary: Summary | undefined, key: string): number {
  const value = summary?.[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function bySign(value: number, pivot = 0): FigureClass {
  if (value > pivot) return 'positive';
  if (value < pivot) return 'negative';
  return 'neutral';
}

function sol(value: number): string {
  return `${value > 0 ? '+' : ''}${value.toFixed(4)} SOL`;
}

export function resultFigures(summary: Summary | undefined): Figure[] {
  const winRate = n(summary, 'win_rate');
  const total = n(summary, 'total_pnl');
  const average = n(summary, 'average_pnl');
  const factor = n(summary, 'profit_factor');
  const sharpe = n(summary, 'sharpe_ratio');
  return [
    { label: 'Total Trades', value: String(n(summary, 'total_trades')), className: 'neutral' },
    { label: 'Win Rate', value: `${winRate.toFixed(1)}%`, className: winRate >= 50 ? 'positive' : 'negative' },
    { label: 'Total P&L', value: sol(total), className: bySign(total) },
    { label: 'Avg P&L', value: sol(average), className: bySign(average) },
    { label: 'Profit Factor', value: `${factor.toFixed(2)}x`, className: bySign(factor, 1) },
    { label: 'Sharpe Ratio', value: sharpe.toFixed(2), className: bySign(sharpe) },
  ];
}
