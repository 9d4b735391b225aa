import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import { formatPercent, formatSOL } from './figures';
import { PortfolioChart } from './PortfolioChart';
import { DEFAULT_INITIAL_BALANCE } from './portfolioState';

interface Overview {
  total_realized_pnl: number;
  total_unrealized_pnl: number;
  initial_balance_sol: number;
  current_balance_sol: number;
}

function overviewFrom(answer: unknown): Overview {
  const stats = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
  return {
    total_realized_pnl: num(stats.total_realized_pnl),
    total_unrealized_pnl: num(stats.total_unrealized_pnl),
    initial_balance_sol: num(stats.initial_balance_sol) || DEFAULT_INITIAL_BALANCE,
    current_balance_sol: num(stats.current_balance_sol),
  };
}

// A command failure is a plain text, which carries no message of its own.
function messageOf(failure: unknown): string {
  const message = failure instanceof Error ? failure.message : undefined;
  return message || 'Failed to load analytics';
}

// Loads the trade statistics once per opening (and on "Try Again") and hosts the portfolio chart.
export function AnalyticsDashboard() {
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [overview, setOverview] = useState<Overview | null>(null);
  const [updatedAt, setUpdatedAt] = useState<number | null>(null);
  const shown = useRef(true);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const answer = await invoke('get_unified_stats');
      if (!shown.current) return;
      setOverview(overviewFrom(answer));
      setUpdatedAt(Date.now());
    } catch (failure) {
      console.error('Failed to load analytics:', failure);
      if (shown.current) setError(messageOf(failure));
    } finally {
      if (shown.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    shown.current = true;
    void load();
    return () => {
      shown.current = false;
    };
  }, [load]);

  if (loading) {
    return (
      <div className="analytics-dashboard-status">
        <LoadingSpinner />
        <p>Loading analytics...</p>
      </div>
    );
  }
  if (error !== null || !overview) {
    return (
      <div className="analytics-dashboard-status">
        <h3>Error Loading Analytics</h3>
        <p>{error}</p>
        <button type="button" className="modern-btn" onClick={() => void load()}>
          Try Again
        </button>
      </div>
    );
  }
  return (
    <div className="analytics-dashboard">
      <PortfolioChart
        key={`${overview.total_realized_pnl}:${overview.total_unrealized_pnl}`}
        overview={overview}
        formatSOL={formatSOL}
        formatPercent={formatPercent}
      />
      <p className="analytics-updated">Last updated: {new Date(updatedAt ?? Date.now()).toLocaleString()}</p>
    </div>
  );
}
