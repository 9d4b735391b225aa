import { TrendingUp } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { invoke, listen } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import { useEcharts, type ChartOption } from '../shared/useEcharts';
import { signOf } from './figures';
import { portfolioOption } from './portfolioOption';
import { buildPortfolioState, historyOf, type PortfolioChartState, type PortfolioOverview } from './portfolioState';
import type { ClosedTrade } from './portfolioTooltip';

export interface PortfolioChartProps {
  overview: PortfolioOverview;
  formatSOL(value: number): string;
  formatPercent(value: number): string;
}

function tradesOf(answer: unknown): ClosedTrade[] {
  if (Array.isArray(answer)) return answer as ClosedTrade[];
  const trades = typeof answer === 'object' && answer !== null ? (answer as { trades?: unknown }).trades : undefined;
  return Array.isArray(trades) ? (trades as ClosedTrade[]) : [];
}

// A broken token image in a tooltip is hidden; the tooltip is plain markup, so
// its images are caught here as their error events pass the document.
function hideBrokenTooltipImage(event: Event): void {
  const target = event.target;
  if (target instanceof HTMLImageElement && target.classList.contains('pt-image')) target.style.display = 'none';
}

export function PortfolioChart({ overview, formatSOL, formatPercent }: PortfolioChartProps) {
  const [state, setState] = useState<PortfolioChartState | null>(null);
  const [trades, setTrades] = useState<ClosedTrade[]>([]);
  const [loading, setLoading] = useState(true);
  const overviewNow = useRef(overview);
  overviewNow.current = overview;

  useEffect(() => {
    let shown = true;
    let started = 0;
    let drawnBuild = 0;
    // Answers come back in any order: a build is drawn unless a later one already
    // is, and either way the chart has a line to show.
    const draw = (build: number, history: unknown) => {
      if (!shown) return;
      if (build > drawnBuild) {
        drawnBuild = build;
        setState(buildPortfolioState(history, overviewNow.current, Date.now()));
      }
      setLoading(false);
    };

    const opening = ++started;
    setLoading(true);
    (async () => {
      let history: unknown;
      try {
        const [stats, closed] = await Promise.all([
          invoke('get_unified_stats'),
          invoke('get_closed_trades_paginated', { page: 0, pageSize: 2000 }),
        ]);
        history = historyOf(stats);
        // A refresh reloads no trades, so these stay the newest even when its line is drawn.
        if (shown) setTrades(tradesOf(closed));
      } catch (failure) {
        console.error('Failed to load portfolio data:', failure);
      } finally {
        draw(opening, history);
      }
    })();

    const refresh = async () => {
      const mine = ++started;
      try {
        const stats = await invoke('get_unified_stats');
        draw(mine, historyOf(stats));
      } catch (failure) {
        console.error('Failed to refresh portfolio after analytics update:', failure);
      }
    };
    const subscription = listen('analytics-update', () => void refresh());
    subscription.catch((failure) => console.error('Failed to set up PortfolioChart event listeners:', failure));
    document.addEventListener('error', hideBrokenTooltipImage, true);
    return () => {
      shown = false;
      document.removeEventListener('error', hideBrokenTooltipImage, true);
      stopListening(subscription);
    };
  }, [overview]);

  const option = useMemo(
    () => (state ? (portfolioOption(state, trades, formatSOL) as ChartOption) : null),
    [state, trades, formatSOL],
  );
  const chartElement = useEcharts(option);
  const totalReturn = state?.total_return_pct ?? 0;

  return (
    <section className="portfolio-chart">
      <div className="portfolio-chart-header">
        <TrendingUp size={20} />
        <div>
          <h3>Portfolio Evolution</h3>
          <p>Track your portfolio value over time (using exact trade statistics)</p>
        </div>
      </div>
      {loading && <p className="portfolio-chart-loading">Loading portfolio data...</p>}
      <div className="portfolio-chart-canvas" ref={chartElement} hidden={loading} />
      {!loading && (
        <div className="portfolio-stats">
          <div className="portfolio-stat">
            <span className="portfolio-stat-label">Starting Value</span>
            <span className="portfolio-stat-value">{formatSOL(state?.starting_value || 1)} SOL</span>
          </div>
          <div className="portfolio-stat">
            <span className="portfolio-stat-label">Current Value</span>
            <span className="portfolio-stat-value">{formatSOL(state?.current_value || 1)} SOL</span>
          </div>
          <div className="portfolio-stat">
            <span className="portfolio-stat-label">Total Return</span>
            <span className={totalReturn >= 0 ? 'portfolio-stat-value positive' : 'portfolio-stat-value negative'}>
              {signOf(totalReturn)}
              {formatPercent(totalReturn)}
            </span>
          </div>
          <div className="portfolio-stat">
            <span className="portfolio-stat-label">Peak Value</span>
            <span className="portfolio-stat-value">{formatSOL(state?.peak_value || 1)} SOL</span>
          </div>
        </div>
      )}
    </section>
  );
}
