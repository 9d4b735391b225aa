import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { MockBridge } from '../mock-bridge/server';
import { answerStartup, deferred, screenshot, usePageSessions } from './browser';

const NOW = Date.parse('2026-03-10T12:00:00Z');
const MINT_A = 'AaaaH8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';
const MINT_B = 'BbbbH8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';

function trade(id: string, fields: Record<string, unknown> = {}) {
  return {
    id,
    mint: MINT_A,
    symbol: id.slice(4).toUpperCase(),
    name: `Token ${id}`,
    amountSOL: 0.1,
    buyPrice: 0.000001,
    currentPrice: 0.0000011,
    changePct: 10,
    maxChangePct: 12,
    openDate: NOW / 1000 - 90,
    status: 'open',
    auto: true,
    pnl: 0.01,
    ...fields,
  };
}

const A = trade('sim-aaa');
const B = trade('sim-bbb', { mint: MINT_B, auto: false, autoSellForbidden: false });

const STEPS = [
  { id: 's1', status: 'executed', profit_pct_target: 10, sell_percentage: 50, sell_price: 0.0000011, step_pnl: 0.005, step_pnl_pct: 10, sell_token_amount: 50000, executed_at: NOW - 60_000 },
  { id: 's2', status: 'pending', profit_pct_target: 50, sell_percentage: 50 },
];

function closedTrades(count: number, from: number) {
  return Array.from({ length: Math.max(0, count) }, (_, i) =>
    trade(`sim-c${from + i}`, {
      status: 'closed',
      // The trailing stop fired at the last price; the sale filled lower.
      currentPrice: 0.0000013,
      sellPrice: 0.0000012,
      changePct: 20,
      close_reason: i % 2 === 0 ? '🔒 TRAILING STOP -7.14% from peak' : 'Manual Close (User Action)',
      closeDate: NOW - 1000,
      pnl: 0.02,
      net_pnl: 0.019,
      take_profit_mode: 'partial_steps',
      steps: i === 0 ? STEPS : [],
    }),
  );
}

const GLOBAL = {
  buy_amount_sol: 0.1,
  max_trades_per_token: 1,
  max_concurrent_trades: 3,
  stop_loss_pct: 20,
  take_profit: { mode: 'partial_steps', sell_all_at_pct: 50, steps: [{ profit_pct: 10, sell_percentage: 50 }, { profit_pct: 50, sell_percentage: 50 }] },
  trading_mode: 'simulation',
  trading_enabled: false,
  timeframe_mode: 'live',
  timeframe_seconds: 1,
};

interface Backend {
  open: unknown[];
  closedCount: number;
  global: Record<string, unknown>;
}

function answerTrading(bridge: MockBridge, backend: Backend): void {
  answerStartup(bridge, false);
  bridge.answer('get_trading_configuration', () => ({ global_config: backend.global, active_strategy: 'bollinger', strategy_configs: {} }));
  bridge.answer('list_available_strategies', () => ['bollinger', 'momentum']);
  bridge.answer('get_complete_state', () => ({ mode: 'simulation', balanceSol: 10, availableSol: 9.8, lockedSol: 0.2, totalTrades: 2, openTrades: 2 }));
  bridge.answer('get_quick_fee_stats', () => ({ total_volume_sol: 0, has_real_data: false }));
  bridge.answer('get_unified_stats', () => ({ closed_trades: 0 }));
  bridge.answer('get_open_trades', () => backend.open);
  bridge.answer('get_closed_trades_count', () => backend.closedCount);
  bridge.answer('get_closed_trades_paginated', (args) => {
    const from = (args.page as number) * 50;
    return closedTrades(Math.min(50, backend.closedCount - from), from);
  });
  bridge.answer('get_token_data_by_mint', () => null);
  bridge.answer('update_global_trading_config', (args) => {
    backend.global = args.config as Record<string, unknown>;
    return null;
  });
}

let backend: Backend;

const current = usePageSessions(async ({ bridge }) => {
  backend = { open: [A, B], closedCount: 0, global: { ...GLOBAL } };
  answerTrading(bridge, backend);
});

async function openTrading(): Promise<void> {
  const { bridge, page } = current();
  await page.goto(bridge.url);
  await page.getByRole('button', { name: 'Execute trades and manage positions' }).click();
  await page.locator('.page-card-title', { hasText: 'Trading Panel' }).waitFor();
}

// Page time stands still except when the test moves it.
async function stopPageTime(page: Page): Promise<void> {
  await page.clock.install({ time: NOW });
  await page.clock.pauseAt(NOW + 60_000);
}

const tabCounts = (page: Page) => page.locator('.trades-tab').allTextContents();
const rowSymbols = (page: Page) => page.locator('.trade-token-name > span:first-child').allTextContents();
const rowOf = (page: Page, symbol: string) =>
  page.locator('.trade-row', { has: page.locator('.trade-token-name > span:first-child', { hasText: symbol }) });

// Events are handled in order: once a new trade that follows is drawn, the
// list shows all that came before it, so what did not happen is seen not to.
async function drawnAfterwards(bridge: MockBridge, page: Page, id: string): Promise<void> {
  bridge.emit('new-trade', trade(id));
  await rowOf(page, id.slice(4).toUpperCase()).waitFor();
}

function collectAlerts(page: Page): string[] {
  const alerts: string[] = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  return alerts;
}

describe('Trading view lists', () => {
  it('loads the open trades and the closed count together, then the first closed page', async () => {
    const { bridge, page } = current();
    backend.closedCount = 120;
    await page.clock.setFixedTime(NOW);
    const open = bridge.hold('get_open_trades');
    const count = bridge.hold('get_closed_trades_count');
    await openTrading();
    await page.getByText('Loading trades...').waitFor();
    await Promise.all([open.call, count.call]);
    expect(bridge.callsOf('get_closed_trades_paginated')).toEqual([]);
    expect(await page.getByText('Balance & Trading Analytics').count()).toBe(0);
    // A listed trade that is no longer open is left out.
    open.resolve([A, trade('sim-old', { status: 'closed' }), B]);
    count.resolve(120);
    await page.locator('.trade-row').nth(1).waitFor();
    expect(bridge.callsOf('get_closed_trades_paginated').map((c) => c.args)).toEqual([{ page: 0, pageSize: 50 }]);
    expect(await tabCounts(page)).toEqual(['Active 2', 'Closed 120']);
    expect(await rowSymbols(page)).toEqual(['AAA', 'BBB']);
    expect(await page.locator('.trades-table th').allTextContents()).toEqual([
      'Token', 'Duration', 'Amount', 'Buy @', 'Current', 'Change %', 'Max %', 'P&L', 'Score', 'MACD', 'Actions',
    ]);
    await page.getByText('Balance & Trading Analytics').waitFor();
    await screenshot(page, 'trading-active');
  });

  it('shows an empty Active tab, and switches Auto Trading through the stored configuration', async () => {
    const { bridge, page } = current();
    backend.open = [];
    await openTrading();
    await page.getByText('Start trading to see your active trades here').waitFor();
    expect(await page.locator('.auto-trading-badge').textContent()).toBe('OFF');
    await page.locator('label[for="auto-trading-toggle"]').click();
    const [save] = await bridge.waitForCalls('update_global_trading_config');
    expect(save.args).toEqual({ config: { ...GLOBAL, trading_enabled: true } });
    await page.locator('.auto-trading-badge', { hasText: 'ON' }).waitFor();
    expect(await page.locator('#auto-trading-toggle').isChecked()).toBe(true);
  });

  it('pages through 120 closed trades, and a delete asks first and reloads everything at the first page', async () => {
    const { bridge, page } = current();
    backend.closedCount = 120;
    await page.clock.setFixedTime(NOW);
    const alerts = collectAlerts(page);
    await openTrading();
    await page.locator('.trades-tab', { hasText: 'Closed' }).click();
    const info = page.locator('.trades-pagination-info');
    expect(await info.textContent()).toBe('Showing 1-50 of 120 trades');
    expect(await page.locator('.trades-page').allTextContents()).toEqual(['1', '2', '3']);
    expect(await page.getByRole('button', { name: 'Previous page' }).isDisabled()).toBe(true);
    expect(await page.locator('.trades-table th').allTextContents()).toEqual([
      'Token', 'Duration', 'Amount', 'Buy @', 'Sold @', 'Change %', 'Max %', 'P&L', 'Close Reason', 'Actions',
    ]);
    // What the trade sold at and why, not the price that set off the sale.
    const firstCells = await page.locator('.trade-row').first().locator(':scope > td').allTextContents();
    expect([firstCells[4], firstCells[5], firstCells[8]]).toEqual(['0.0₅1200 SOL', '+20.00%', '🔒 TRAILING STOP -7.14% from peak']);
    expect(await page.locator('.trade-row').nth(1).locator('.trade-close-reason').textContent()).toBe('Manual Close (User Action)');
    await page.locator('.trade-row').first().getByTitle('1/2 steps executed').click();
    await page.locator('.trade-step-card').nth(1).waitFor();
    await screenshot(page, 'trading-closed-steps');

    await page.locator('.trades-page', { hasText: '3' }).click();
    await info.filter({ hasText: 'Showing 101-120 of 120 trades' }).waitFor();
    expect(bridge.callsOf('get_closed_trades_paginated').map((c) => c.args.page)).toEqual([0, 2]);
    expect(await page.getByRole('button', { name: 'Next page' }).isDisabled()).toBe(true);
    expect(await page.locator('.trades-page.active').textContent()).toBe('3');

    // A delete asks first, naming the trade; Cancel leaves it.
    const question = page.getByRole('dialog', { name: 'Delete Trade' });
    const deleteFirst = async (answer: 'Cancel' | 'Delete Trade') => {
      await page.locator('.trade-row').first().getByRole('button', { name: 'Delete Trade' }).click();
      await question.waitFor();
      await question.getByRole('button', { name: answer }).click();
      await question.waitFor({ state: 'detached' });
    };
    await deleteFirst('Cancel');
    expect(bridge.callsOf('delete_trade_by_id')).toEqual([]);
    await page.locator('.trade-row').first().getByRole('button', { name: 'Delete Trade' }).click();
    expect(await question.locator('.confirmation-message').textContent()).toMatch(
      /^Delete the closed trade of \S+\? It leaves the trade history, the win rate and the balance figures, and cannot be undone\.$/,
    );
    await question.getByRole('button', { name: 'Cancel' }).click();

    bridge.answer('delete_trade_by_id', () => Promise.reject('Database not available'));
    await deleteFirst('Delete Trade');
    await expect.poll(() => alerts).toEqual(['Failed to delete trade: Database not available']);
    expect(await info.textContent()).toBe('Showing 101-120 of 120 trades');

    bridge.answer('delete_trade_by_id', () => 1);
    backend.closedCount = 119;
    await deleteFirst('Delete Trade');
    await info.filter({ hasText: 'Showing 1-50 of 119 trades' }).waitFor();
    expect(bridge.callsOf('delete_trade_by_id').map((c) => c.args)).toEqual([{ id: 'sim-c100' }, { id: 'sim-c100' }]);
    expect(bridge.callsOf('get_open_trades')).toHaveLength(2);
    expect(await page.locator('.trades-page.active').textContent()).toBe('1');
    await screenshot(page, 'trading-closed');
  });
});

describe('Trading view events', () => {
  it('counts one close that arrives twice once, and takes in a new trade first', async () => {
    const { bridge, page } = current();
    backend.closedCount = 3;
    await openTrading();
    await page.locator('.trade-row').nth(1).waitFor();
    bridge.emit('closed-trade', { ...A, status: 'closed' });
    bridge.emit('cache-trade-closed', { trade_id: A.id, closed_trade: { ...A, status: 'closed' }, timestamp: NOW });
    await expect.poll(() => tabCounts(page)).toEqual(['Active 1', 'Closed 4']);
    await bridge.waitForCalls('get_closed_trades_paginated', 3);
    bridge.emit('new-trade', trade('sim-ccc'));
    bridge.emit('new-trade', trade('sim-ccc'));
    bridge.emit('new-trade', trade('sim-ddd', { status: 'closed' }));
    await expect.poll(() => rowSymbols(page)).toEqual(['CCC', 'BBB']);
    expect(await tabCounts(page)).toEqual(['Active 2', 'Closed 4']);
  });

  it('handles only the last update of a burst, closes on "stemps" and sweeps what is no longer open', async () => {
    const { bridge, page } = current();
    await stopPageTime(page);
    await openTrading();
    await page.locator('.trade-row').nth(1).waitFor();
    // A's own row takes the close at once; the list does not, since B's update follows within 100 ms.
    bridge.emit('trade-update', { ...A, status: 'closed' });
    await rowOf(page, 'AAA').getByRole('button', { name: 'Delete Trade' }).waitFor();
    await page.clock.runFor(50);
    bridge.emit('trade-update', { ...B, currentPrice: 0.000002, changePct: 100 });
    await rowOf(page, 'BBB').locator('.trade-change', { hasText: '+100.00%' }).waitFor();
    await page.clock.runFor(100);
    await drawnAfterwards(bridge, page, 'sim-ccc');
    expect(await rowSymbols(page)).toEqual(['CCC', 'AAA', 'BBB']);
    expect(await tabCounts(page)).toEqual(['Active 3', 'Closed 0']);

    // The list keeps an entry that left the open states until the sweep, though the table hides it.
    bridge.emit('trade-update', { ...B, status: 'pending' });
    await rowOf(page, 'BBB').getByRole('button', { name: 'Close Trade' }).waitFor({ state: 'detached' });
    await page.clock.runFor(100);
    await expect.poll(() => rowSymbols(page)).toEqual(['CCC', 'AAA']);
    expect(await tabCounts(page)).toEqual(['Active 3', 'Closed 0']);
    await page.clock.runFor(30_000);
    await expect.poll(() => tabCounts(page)).toEqual(['Active 2', 'Closed 0']);

    // A's row no longer listens, so a trade drawn after the update shows the page took it before time moves.
    bridge.emit('trade-update', { ...A, status: 'stemps' });
    await drawnAfterwards(bridge, page, 'sim-ddd');
    await page.clock.runFor(99);
    await drawnAfterwards(bridge, page, 'sim-eee');
    expect(await tabCounts(page)).toEqual(['Active 4', 'Closed 0']);
    await page.clock.runFor(1);
    await expect.poll(() => tabCounts(page)).toEqual(['Active 3', 'Closed 1']);
    expect(await rowSymbols(page)).toEqual(['EEE', 'DDD', 'CCC']);
  });
});

describe('Trading view close', () => {
  it('closes at the token row price, else the trade price, else none; one close at a time', async () => {
    const { bridge, page } = current();
    backend.open = [A, B, trade('sim-eee', { mint: MINT_B, currentPrice: null })];
    const alerts = collectAlerts(page);
    await page.clock.setFixedTime(NOW);
    await openTrading();
    bridge.emit('cache-radar-sync', { tokens: [{ mint: MINT_A, current_price: 0.000002, comprehensive_score: 50 }] });
    const rows = page.locator('.trade-row');
    await rows.first().locator('.trade-change', { hasText: '+100.00%' }).waitFor();

    const held = deferred();
    bridge.answer('close_trade_by_id', () => held.promise);
    const closeA = rows.first().getByRole('button', { name: 'Close Trade' });
    await closeA.click();
    await expect.poll(() => closeA.isDisabled()).toBe(true);
    // The held answer is for the first close: it must have reached the bridge before the answer changes.
    await bridge.waitForCalls('close_trade_by_id', 1);
    await closeA.click({ force: true });
    bridge.answer('close_trade_by_id', () => null);
    await rows.nth(1).getByRole('button', { name: 'Close Trade' }).click();
    await rows.nth(2).getByRole('button', { name: 'Close Trade' }).click();
    await bridge.waitForCalls('close_trade_by_id', 3);
    expect(bridge.callsOf('close_trade_by_id').map((c) => c.args)).toEqual([
      { id: A.id, sellPrice: 0.000002, sellPriceLegacy: null, timestamp: NOW },
      { id: B.id, sellPrice: 0.0000011, sellPriceLegacy: null, timestamp: NOW },
      { id: 'sim-eee', sellPrice: null, sellPriceLegacy: null, timestamp: NOW },
    ]);
    held.reject('Sell failed: no route found');
    await expect.poll(() => alerts).toEqual(['Failed to close trade: Sell failed: no route found']);
    await expect.poll(() => closeA.isEnabled()).toBe(true);
    expect(await rowSymbols(page)).toEqual(['AAA', 'BBB', 'EEE']);

    bridge.answer('close_trade_by_id', () => Promise.reject(''));
    await closeA.click();
    await expect.poll(() => alerts).toHaveLength(2);
    expect(alerts[1]).toBe('Failed to close trade: Unknown error');
  });
});

describe('Trading configuration dialog', () => {
  it('opens from the gear button with the stored settings and closes again', async () => {
    const { page } = current();
    await openTrading();
    await page.getByRole('button', { name: 'Trading Configuration' }).click();
    await page.getByText('Global Trading Parameters').waitFor();
    await page.getByRole('button', { name: 'Partial Steps' }).waitFor();
    expect(await page.getByLabel('Step 2 sell').inputValue()).toBe('50');
    await screenshot(page, 'trading-config');
    await page.getByRole('button', { name: 'Close', exact: true }).click();
    await page.getByText('Global Trading Parameters').waitFor({ state: 'detached' });
  });
});

describe('Trading view balance cards', () => {
  it('add up: free SOL, the open trade\'s cost as locked, and the open profit make the total', async () => {
    const { bridge, page } = current();
    // By hand: 10 SOL, a closed trade +0.5, an open trade of 1.0 SOL with
    // 0.01 of fees now 0.09 up. Free 10 + 0.5 - 1.01 = 9.49; total 10.59.
    bridge.answer('get_complete_state', () => ({
      mode: 'simulation', balanceSol: 10.59, availableSol: 9.49, lockedSol: 1.01, unrealizedPnl: 0.09, realizedPnl: 0.5,
      totalTrades: 2, openTrades: 1, winningTrades: 1, losingTrades: 0, winRate: 100,
    }));
    await openTrading();
    const card = (title: string) => page.locator('.analytics-metric-card', { hasText: title });
    const available = card('Available Balance');
    await available.waitFor();
    expect(await available.locator('.analytics-metric-value').textContent()).toBe('9.490000000 SOL');
    expect(await available.locator('.analytics-metric-second').textContent()).toBe('+ 1.010000000 SOL locked');
    expect(await available.locator('.analytics-metric-footer').textContent()).toBe('Total: 10.590000000 SOL');
    const pnl = card('Total P&L');
    expect(await pnl.locator('.analytics-metric-value').textContent()).toBe('0.590000000 SOL');
    expect(await pnl.locator('.analytics-metric-footer').textContent()).toBe(
      'Realized (before fees): 0.500000000 SOL | Open: 0.090000000 SOL',
    );
    await page.getByRole('button', { name: 'More Details' }).click();
    const row = (label: string) =>
      page.locator('.analytics-row').filter({ has: page.getByText(label, { exact: true }) }).locator('.analytics-row-value').first();
    const figures = await Promise.all(['Available', 'Locked in Trades', 'Unrealized P&L', 'Total Balance'].map((l) => row(l).textContent()));
    expect(figures).toEqual(['9.490000000 SOL', '1.010000000 SOL', '0.090000000 SOL', '10.590000000 SOL']);
    const [free, locked, open, total] = figures.map((text) => Number.parseFloat(text ?? ''));
    expect(free + locked + open).toBeCloseTo(total, 9);
  });
});
