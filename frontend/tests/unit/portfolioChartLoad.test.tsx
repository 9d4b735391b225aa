import { act, render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { formatPercent, formatSOL } from '../../src/analytics/figures';
import { PortfolioChart } from '../../src/analytics/PortfolioChart';
import type { portfolioOption } from '../../src/analytics/portfolioOption';
import { fakeBridge } from './fakeBridge';

type Option = ReturnType<typeof portfolioOption>;
const drawn: { option: Option | null } = { option: null };

// The chart library needs a canvas that jsdom lacks; the option it would get is kept instead.
vi.mock('../../src/shared/useEcharts', () => ({
  useEcharts: (option: Option | null) => {
    drawn.option = option;
    return useRef(null);
  },
}));

const TRADE = { id: 'trade_ab12cd34_1', pnl: 0.5, amountSOL: 1, symbol: 'DOG', close_reason: 'Take Profit Completed' };
const point = (portfolio_value: number, trade_id: string, timestamp: number) => ({
  timestamp,
  portfolio_value,
  trade_pnl: 0,
  cumulative_pnl: 0,
  trade_id,
  mint_address: 'Dog1mint',
});
const HISTORY = [point(10, 'initial', 1_767_000_000), point(10.5, TRADE.id, 1_767_000_100), point(10.4, 'trade_y', 1_767_000_200)];

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const stats = () => [...document.querySelectorAll('.portfolio-stat-value')].map((e) => e.textContent);
const tooltipOfTrade = () => drawn.option?.tooltip.formatter({ data: { pointIndex: 1 } as never }) ?? '';

beforeEach(() => {
  vi.useFakeTimers();
  drawn.option = null;
});

describe('portfolio chart loads', () => {
  it.each([
    ['fails', () => Promise.reject('Database pool not available'), '10.400000000 SOL'],
    ['answers first', () => ({ portfolio_evolution: HISTORY.slice(0, 2) }), '10.500000000 SOL'],
  ])('an analytics-update during the opening load whose refresh %s ends loading and keeps the closed trades', async (_, refresh, currentValue) => {
    let answerLoad: (stats: unknown) => void = () => {};
    const answers = [() => new Promise((resolve) => (answerLoad = resolve)), refresh];
    fakeBridge.answer('get_unified_stats', () => answers.shift()!());
    fakeBridge.answer('get_closed_trades_paginated', () => [TRADE]);
    render(<PortfolioChart overview={{}} formatSOL={formatSOL} formatPercent={formatPercent} />);
    await settle();
    expect(screen.getByText('Loading portfolio data...')).toBeTruthy();

    fakeBridge.emit('analytics-update', null);
    await settle();
    answerLoad({ portfolio_evolution: HISTORY });
    await settle();
    expect(screen.queryByText('Loading portfolio data...')).toBeNull();
    expect(stats()[1]).toBe(currentValue);
    expect(tooltipOfTrade()).toContain('Take Profit Completed');
    expect(fakeBridge.callsOf('get_closed_trades_paginated')).toHaveLength(1);
  });
});
