import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { MockBridge } from '../mock-bridge/server';
import { answerStartup, deferred, hoverUntilShown, screenshot, usePageSessions } from './browser';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const DAY = 86_400_000;
const THIRTY_DAYS = 30 * DAY;

const BALANCE = {
  mode: 'simulation',
  balanceSol: 10.4,
  availableSol: 10.4,
  lockedSol: 0,
  unrealizedPnl: 0,
  realizedPnl: 0.4,
  totalTrades: 3,
  openTrades: 0,
  winningTrades: 2,
  losingTrades: 1,
  winRate: 66.7,
  timestamp: NOW,
};

const EMPTY_STATS = {
  total_realized_pnl: 0,
  total_unrealized_pnl: 0,
  initial_balance_sol: 0,
  current_balance_sol: 0,
  closed_trades: 0,
  partial_trades: 0,
  portfolio_evolution: [],
};

const TRADE = {
  id: 'trade_ab12cd34_1',
  pnl: 0.5,
  amountSOL: 1,
  symbol: 'DOG',
  mint: 'Dog1mint',
  close_reason: 'Take Profit Completed',
  openDate: (NOW - 2 * DAY) / 1000,
  closeDate: (NOW - 2 * DAY) / 1000 + 125 * 60,
};

const HISTORY = [
  { timestamp: (NOW - 3 * DAY) / 1000, portfolio_value: 10, cumulative_pnl: 0, trade_pnl: 0, trade_id: 'initial', mint_address: '', trade_count: 0 },
  { timestamp: NOW - 2 * DAY, portfolio_value: 10.5, cumulative_pnl: 0.5, trade_pnl: 0.5, trade_id: TRADE.id, mint_address: 'Dog1mint', token_symbol: 'DOG', token_name: '<b>Doge</b> of the moon and far beyond', trade_count: 1 },
  { timestamp: NOW - DAY, portfolio_value: 10.499, cumulative_pnl: 0.499, trade_pnl: -0.001, trade_id: 'trade_x', mint_address: 'Cat1mint', trade_count: 2 },
  { timestamp: NOW, portfolio_value: 10.4, cumulative_pnl: 0.4, trade_pnl: -0.099, trade_id: 'trade_y', mint_address: 'Cat1mint', trade_count: 3 },
];

const current = usePageSessions(async ({ bridge }) => {
  answerStartup(bridge, false);
  bridge.answer('get_complete_state', () => BALANCE);
  bridge.answer('get_quick_fee_stats', () => ({ total_volume_sol: 0, has_real_data: false }));
  bridge.answer('get_unified_stats', () => EMPTY_STATS);
  bridge.answer('get_closed_trades_paginated', () => ({ trades: [] }));
});

async function openAnalytics(): Promise<void> {
  const { bridge, page } = current();
  await page.goto(bridge.url);
  await page.getByRole('button', { name: 'Trading performance analysis and insights' }).click();
  await page.locator('.page-card-title', { hasText: 'Trading Analytics' }).waitFor();
}

interface SeriesReadOut {
  name: string;
  colour: string;
  points: [number, number][];
}

// The chart library's own read-out of the series it was given.
async function series(page: Page): Promise<SeriesReadOut[]> {
  await page.locator('.portfolio-stats').waitFor();
  return page.locator('.portfolio-chart-canvas').evaluate((element) => {
    const chart = (element as HTMLElement & { chart: { getOption(): { series: Record<string, any>[] } } }).chart;
    return chart.getOption().series.map((s) => ({
      name: s.name,
      colour: s.lineStyle?.color ?? s.itemStyle?.color,
      points: s.data.map((d: { value: [number, number] }) => d.value),
    }));
  });
}

const stats = (page: Page) => page.locator('.portfolio-stat-value').allTextContents();

// Answers each call of `cmd` in turn from the list; a function entry waits for the test.
function answerInTurn(bridge: MockBridge, cmd: string, answers: (() => unknown)[]): void {
  let next = 0;
  bridge.answer(cmd, () => answers[Math.min(next++, answers.length - 1)]());
}

describe('Analytics view', () => {
  it('draws a flat line at 10 SOL over 30 days for an empty history', async () => {
    const { page } = current();
    // Date.now stands still, timers run; the chart's animations, timed by Date.now, stay at their start.
    await page.clock.setFixedTime(NOW);
    await openAnalytics();
    await page.getByText('Balance & Trading Analytics').waitFor();
    expect(await series(page)).toEqual([
      { name: 'Neutral Segment 0', colour: '#3B82F6', points: [[NOW - THIRTY_DAYS, 10], [NOW, 10]] },
    ]);
    expect(await stats(page)).toEqual(['10.000000000 SOL', '10.000000000 SOL', '+0.00%', '10.000000000 SOL']);
    expect(await page.locator('.analytics-updated').textContent()).toMatch(/^Last updated: \S/);
    await screenshot(page, 'analytics-view');
  });

  it('shows the loading text, then a failure with Try Again, then the chart', async () => {
    const { bridge, page } = current();
    const first = deferred();
    answerInTurn(bridge, 'get_unified_stats', [
      () => first.promise,
      () => first.promise,
      () => EMPTY_STATS,
    ]);
    await openAnalytics();
    await page.getByText('Loading analytics...').waitFor();
    await bridge.waitForCalls('get_unified_stats');
    first.reject('Database pool not available - ensure the app is initialized');
    await page.getByRole('heading', { name: 'Error Loading Analytics' }).waitFor();
    await page.getByText('Failed to load analytics').waitFor();
    expect(await page.locator('.portfolio-chart').count()).toBe(0);
    await page.getByRole('button', { name: 'Try Again' }).click();
    await page.getByText('Portfolio Evolution').waitFor();
    expect(await series(page)).toHaveLength(1);
  });

  it('colours each segment by its change and describes the trade behind a point', async () => {
    const { bridge, page } = current();
    bridge.answer('get_unified_stats', () => ({ ...EMPTY_STATS, total_realized_pnl: 0.4, portfolio_evolution: HISTORY }));
    bridge.answer('get_closed_trades_paginated', () => [TRADE]);
    await openAnalytics();
    expect((await series(page)).map((s) => [s.name, s.colour])).toEqual([
      ['Profit Segment 0', '#10B981'],
      ['Neutral Segment 1', '#3B82F6'],
      ['Loss Segment 2', '#EF4444'],
    ]);
    expect((await series(page))[0].points[0]).toEqual([NOW - 3 * DAY, 10]);
    expect(bridge.callsOf('get_closed_trades_paginated').map((c) => c.args)).toEqual([{ page: 0, pageSize: 2000 }]);
    expect(await stats(page)).toEqual(['10.000000000 SOL', '10.400000000 SOL', '+4.00%', '10.500000000 SOL']);

    // The pointer on the second point, where the chart library places it.
    const canvas = page.locator('.portfolio-chart-canvas');
    const secondPoint = async () => {
      const [x, y] = await canvas.evaluate((element, at) => {
        const chart = (element as HTMLElement & { chart: { convertToPixel(f: object, v: number[]): number[] } }).chart;
        return chart.convertToPixel({ seriesIndex: 0 }, at);
      }, [NOW - 2 * DAY, 10.5]);
      const box = await canvas.boundingBox();
      return box && { x: box.x + x, y: box.y + y };
    };
    const tooltip = page.locator('.portfolio-tooltip');
    await hoverUntilShown(page, secondPoint, tooltip.filter({ hasText: 'Take Profit Completed' }));
    const texts = await tooltip.textContent();
    for (const part of ['DOG', '<b>Doge</b> of the moon a...', '+50.0%', '+0.500000000 SOL', '🎯', 'Duration: 2h 5m', 'ID: trade_ab...']) {
      expect(texts).toContain(part);
    }
    expect(await tooltip.locator('b').count()).toBe(0);
    await screenshot(page, 'analytics-tooltip');
  });

  it('rebuilds from the statistics alone on analytics-update, and drops the load it overtook', async () => {
    const { bridge, page } = current();
    const chartLoad = deferred();
    const refreshed = { ...EMPTY_STATS, portfolio_evolution: HISTORY.slice(0, 2) };
    // The panel's call, the dashboard's, the chart's own load, then the refresh.
    answerInTurn(bridge, 'get_unified_stats', [() => EMPTY_STATS, () => EMPTY_STATS, () => chartLoad.promise, () => refreshed]);
    await openAnalytics();
    await bridge.waitForCalls('get_unified_stats', 3);
    await page.getByText('Loading portfolio data...').waitFor();
    bridge.emit('analytics-update', { reason: 'trade closed' });
    await page.locator('.portfolio-stats').waitFor();
    expect((await series(page)).map((s) => s.name)).toEqual(['Profit Segment 0']);

    chartLoad.resolve({ ...EMPTY_STATS, portfolio_evolution: HISTORY });
    await bridge.waitForCalls('get_closed_trades_paginated');
    bridge.emit('analytics-update', null);
    await bridge.waitForCalls('get_unified_stats', 5);
    await expect.poll(async () => (await series(page)).map((s) => s.name)).toEqual(['Profit Segment 0']);
    expect(bridge.callsOf('get_closed_trades_paginated')).toHaveLength(1);
  });
});
