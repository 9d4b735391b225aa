import { isDeepStrictEqual } from 'node:util';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { MockBridge } from '../mock-bridge/server';
import { answerStartup, chartPanes, holdPageTime, hoverOverlay, readChart, screenshot, usePageSessions } from './browser';

const DOG = 'Dog0H8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';
const EEL = 'Eel0AbWatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';
const CAT = 'Cat1BWq9pBxRYVXXQkD5YvVVuX2X2dDNvWgFz7Lpump';

// The radar's order; the chooser lists the busiest first, equal counts as they came.
const TOKENS = [
  { mint: CAT, symbol: 'CAT', transaction_count: 5 },
  { mint: DOG, symbol: 'DOG', transaction_count: 40 },
  { mint: EEL, symbol: 'EEL', transaction_count: 40 },
];

const ACTIVE = {
  strategy_name: 'score',
  global: { stop_loss_pct: 15, take_profit: { mode: 'sell_all', sell_all_at_pct: 0, steps: [] }, trading_mode: 'simulation' },
  strategy: { entry_threshold: 45, custom_params: { min_market_cap: 25000 } },
};

const SENT = {
  entry_score: 45,
  take_profit_pct: 50,
  stop_loss_pct: 15,
  min_market_cap: 25000,
  ignore_stop_loss: false,
  ignore_take_profit: false,
  ignore_trailing_stop: false,
  min_liquidity_usd: 25000,
  min_volume_24h: 0,
  min_buy_sell_ratio: 0,
};

// Stored trades one second apart from 10:00:05, prices rising.
const T0 = Date.UTC(2026, 0, 2, 10, 0, 5);
const TRANSACTIONS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => ({
  signature: `t${i}`,
  price: 0.000002 + i * 1e-7,
  sol_amount: 0.5,
  comprehensive_score: 50 + i,
  timestamp_ms: T0 + i * 1000,
}));
const CANDLES = [0, 1, 2, 3].map((i) => ({
  timestamp: (T0 + i * 5000) / 1000,
  open: 0.000002,
  high: 0.000003,
  low: 0.000001,
  close: 0.000002 + i * 1e-7,
  volume: 1 + i,
  comprehensive_score: 60 + i,
  rsi_value: 40 + i,
}));

const SUMMARY = { total_trades: 2, win_rate: 50, total_pnl: 0.25, average_pnl: -0.5, profit_factor: 1, sharpe_ratio: -0.37 };
const SIMULATED = [
  { index: 0, mint: DOG, entry_timestamp: T0 + 3400, entry_price: 0.0000023, exit_timestamp: T0 + 7600, exit_price: 0.0000028, pnl: 21.7, exit_reason: 'take_profit' },
  { index: 1, mint: CAT, entry_timestamp: T0, entry_price: 0.000002, exit_timestamp: T0 + 1000, exit_price: 0.000001, pnl: -50, exit_reason: 'stop_loss' },
];
const REAL = [
  // Stored dates in seconds.
  { id: 'sim-1', mint: DOG, is_real: true, buy_price: 0.000002, open_date: (T0 + 1000) / 1000, sell_price: 0.0000021, close_date: (T0 + 5000) / 1000, realized_pnl_pct: 5, exit_reason: null },
  { id: 'sim-2', mint: DOG, is_real: true, buy_price: null, open_date: (T0 + 2000) / 1000, sell_price: null, close_date: null, realized_pnl_pct: 0, exit_reason: null },
  { id: 'sim-3', mint: DOG, is_real: true, buy_price: 0.0000025, open_date: (T0 + 6000) / 1000, sell_price: 0, close_date: (T0 + 8000) / 1000, realized_pnl_pct: -100, exit_reason: 'manual' },
];

function answerBacktesting(bridge: MockBridge, global: Record<string, unknown> = {}): void {
  answerStartup(bridge, false);
  bridge.answer('get_trading_configuration', () => ({
    global_config: { buy_amount_sol: 0.1, trading_mode: 'simulation', ...global },
    active_strategy: 'score',
    strategy_configs: {},
  }));
  bridge.answer('list_available_strategies', () => ['score']);
  bridge.answer('init_optimizer', () => 'Optimizer initialized successfully');
  bridge.answer('get_active_strategy_config', () => ACTIVE);
  bridge.answer('simulate_single_config', (args) => ({ config: args.config, summary: SUMMARY, tokens_traded: [DOG, CAT], trades: SIMULATED }));
  bridge.answer('get_live_tokens_data', () => TOKENS);
  bridge.answer('get_real_trades_for_token', (args) => (args.mint === DOG ? REAL : []));
  bridge.answer('get_recent_transactions_by_mint', () => TRANSACTIONS);
  bridge.answer('get_chart_data', () => ({ data: CANDLES }));
  bridge.answer('get_macd_config', () => {
    throw 'no MACD configuration';
  });
}

const current = usePageSessions();

const SETTLED = { timeout: 10_000 };

async function openBacktesting(): Promise<void> {
  const { bridge, page } = current();
  await page.goto(bridge.url);
  await page.locator('.sidebar').waitFor();
  await page.getByRole('button', { name: 'Test strategy parameters and analyze historical performance' }).click();
  await page.locator('.page-card-title', { hasText: 'Manual Backtesting' }).waitFor();
}

const HOST = '.backtest-chart-canvas';
const chart = <T,>(page: Page, read: string) => readChart<T>(page, HOST, read);
const dataTimes = (page: Page) => chart<number[]>(page, 'return chart.getDataList().map((d) => d.timestamp)');
const panes = (page: Page) => chartPanes(page, HOST);
const markers = (page: Page) =>
  chart<{ id: string; name: string; timestamp: number; value: number }[]>(
    page,
    `return chart.getOverlays({ groupId: 'tradeMarkers' })
       .map((o) => ({ id: o.id, name: o.name, timestamp: o.points[0].timestamp, value: o.points[0].value }))
       .sort((a, b) => a.id < b.id ? -1 : 1)`,
  );
const figures = (page: Page) =>
  page.locator('.backtest-figure').evaluateAll((cards) =>
    cards.map((c) => {
      const value = c.querySelector('.backtest-figure-value') as HTMLElement;
      return [c.querySelector('.backtest-figure-label')?.textContent, value.textContent, getComputedStyle(value).color];
    }),
  );

const GREEN = 'rgb(34, 197, 94)';
const RED = 'rgb(239, 68, 68)';
const GREY = 'rgb(156, 163, 175)';

describe('Backtesting view', () => {
  it('is offered in the sidebar between AI Advisor and Trading', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    await page.goto(bridge.url);
    await page.locator('.sidebar').waitFor();
    const items = await page.locator('.sidebar .nav-item .nav-item-text').allTextContents();
    expect(items.slice(3, 6)).toEqual(['AI Advisor', 'Backtesting', 'Trading']);
  });

  it('prefills the parameters from the active strategy and shows the figures of its simulation', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    await openBacktesting();
    const [init] = await bridge.waitForCalls('init_optimizer');
    expect(init.args).toEqual({});
    await bridge.waitForCalls('simulate_single_config');
    const order = bridge.calls.map((c) => c.cmd).filter((c) => ['init_optimizer', 'get_active_strategy_config', 'simulate_single_config'].includes(c));
    expect(order.slice(0, 3)).toEqual(['init_optimizer', 'get_active_strategy_config', 'simulate_single_config']);
    // The prefilled set runs at once and again when its debounce ends; the set
    // the page mounted with never runs, the start having replaced it.
    const prefilledRuns = () => bridge.callsOf('simulate_single_config').filter((c) => isDeepStrictEqual(c.args, { config: SENT }));
    await expect.poll(() => prefilledRuns().length, SETTLED).toBe(2);
    expect(bridge.callsOf('simulate_single_config')).toHaveLength(2);
    await expect.poll(() => figures(page), SETTLED).toEqual([
      ['Total Trades', '2', GREY],
      ['Win Rate', '50.0%', GREEN],
      ['Total P&L', '+0.2500 SOL', GREEN],
      ['Avg P&L', '-0.5000 SOL', RED],
      ['Profit Factor', '1.00x', GREY],
      ['Sharpe Ratio', '-0.37', RED],
    ]);
    expect(await page.getByText('Entry Score Threshold').textContent()).toContain('45.0');
    expect(await page.getByLabel('Min Market Cap (USD)').inputValue()).toBe('25000');
    expect(await page.getByLabel('Take Profit (%)').inputValue()).toBe('50');
    expect(await page.getByLabel('Stop Loss (%)').inputValue()).toBe('15');
    await expect.poll(async () => (await markers(page))?.length, SETTLED).toBe(5);
    await screenshot(page, 'backtesting');
  });

  it('sends one simulation for edits within 500 ms, with what the fields take', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    await holdPageTime(page);
    await openBacktesting();
    await page.getByLabel('Take Profit (%)').waitFor();
    await page.clock.runFor(600);
    await bridge.waitForCalls('simulate_single_config', 2);
    const slider = page.locator('input[type="range"]');
    for (const value of ['50', '55', '70']) {
      await slider.fill(value);
      await page.clock.runFor(200);
    }
    await page.getByLabel('Take Profit (%)').fill('0');
    await page.getByLabel('Min Market Cap (USD)').fill('');
    await page.getByLabel('Stop Loss (%)').fill('');
    await page.getByLabel('Ignore Stop Loss').check();
    await page.clock.runFor(499);
    expect(bridge.callsOf('simulate_single_config')).toHaveLength(2);
    await page.clock.runFor(1);
    const calls = await bridge.waitForCalls('simulate_single_config', 3);
    expect(calls[2].args.config).toEqual({
      ...SENT,
      entry_score: 70,
      take_profit_pct: 10,
      stop_loss_pct: 5,
      min_market_cap: 0,
      min_liquidity_usd: 0,
      ignore_stop_loss: true,
    });
    await page.clock.runFor(2_000);
    expect(bridge.callsOf('simulate_single_config')).toHaveLength(3);
  });

  it('starts again once the optimizer can be set up, then runs, and shows a refused simulation', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    // Just after the first set-up the application is not registered yet: the
    // optimizer cannot be set up, and the back end refuses a simulation until it is.
    let registered = false;
    let ready = false;
    let refusal: string | null = null;
    bridge.answer('init_optimizer', () => {
      if (!registered) throw 'Database pool not available - ensure the app is initialized';
      ready = true;
      return 'Optimizer initialized successfully';
    });
    bridge.answer('simulate_single_config', (args) => {
      if (!ready) throw 'Optimizer not initialized. Call init_optimizer first.';
      if (refusal) throw refusal;
      return { config: args.config, summary: SUMMARY, tokens_traded: [DOG, CAT], trades: SIMULATED };
    });
    await holdPageTime(page);
    await openBacktesting();
    const failed = page.getByText('Failed to load strategy configuration');
    await failed.waitFor();
    await page.clock.runFor(999);
    expect(bridge.callsOf('init_optimizer')).toHaveLength(1);
    registered = true;
    await page.clock.runFor(1);
    await expect.poll(() => figures(page), SETTLED).toContainEqual(['Total Trades', '2', GREY]);
    expect(await failed.count()).toBe(0);
    expect(bridge.callsOf('init_optimizer')).toHaveLength(2);
    expect(bridge.callsOf('get_active_strategy_config')).toHaveLength(1);
    expect(bridge.callsOf('simulate_single_config').map((c) => c.args)).toEqual([{ config: SENT }]);
    const alert = page.locator('.backtest-failure');
    expect(await alert.count()).toBe(0);

    refusal = 'Failed to load transactions: database is locked';
    await page.locator('input[type="range"]').fill('70');
    await page.clock.runFor(500);
    await expect.poll(() => alert.textContent(), SETTLED).toBe('Simulation failed: Failed to load transactions: database is locked');
    expect(await figures(page)).toContainEqual(['Total Trades', '2', GREY]);
    refusal = null;
    await page.locator('input[type="range"]').fill('65');
    await page.clock.runFor(500);
    await alert.waitFor({ state: 'detached' });
    expect(bridge.callsOf('init_optimizer')).toHaveLength(2);
  });

  it('says so when the optimizer cannot start', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    bridge.answer('init_optimizer', () => {
      throw 'Database pool not available - ensure the app is initialized';
    });
    await openBacktesting();
    const failed = page.getByText('Failed to load strategy configuration');
    await failed.waitFor();
    expect(await failed.evaluate((e) => getComputedStyle(e).color)).toBe('rgb(255, 68, 68)');
    expect(bridge.callsOf('get_active_strategy_config')).toEqual([]);
    expect(bridge.callsOf('simulate_single_config')).toEqual([]);
  });

  it('charts the busiest token from its stored trades, with the indicator panes and the trade markers', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    await openBacktesting();
    await expect
      .poll(() => page.locator('#token-select option').allTextContents(), SETTLED)
      .toEqual(['DOG (40 transactions)', 'EEL (40 transactions)', 'CAT (5 transactions)']);
    const [live] = await bridge.waitForCalls('get_recent_transactions_by_mint');
    expect(live.args).toEqual({ mint: DOG, limit: 1000, sortOrder: 'asc' });
    expect(bridge.callsOf('get_real_trades_for_token')[0].args).toEqual({ mint: DOG });
    await expect.poll(() => dataTimes(page), SETTLED).toEqual(TRANSACTIONS.map((t) => t.timestamp_ms));
    await expect.poll(() => panes(page), SETTLED).toEqual({
      macd_pane: ['MACD(12,26,9)'],
      obv_pane: ['OBV(30)'],
      candle_pane: ['BOLL(20,2)'],
      score_pane: ['backtestComprehensiveScore()'],
      rsi_pane: ['backtestCustomRsi()'],
    });
    const width = await page.locator('.backtest-chart-canvas').evaluate((e) => e.clientWidth);
    expect(await chart<number>(page, 'return chart.getBarSpace().bar')).toBe(Math.min(50, Math.floor(width / TRANSACTIONS.length)));

    // Real trades first, blue; the second has no buy price and the third sold at 0; then the simulated trade of this token.
    await expect.poll(() => markers(page), SETTLED).toEqual([
      { id: 'trade_0_buy', name: 'backtestRealBuyMarker', timestamp: T0 + 1000, value: TRANSACTIONS[1].price },
      { id: 'trade_0_sell', name: 'backtestRealSellMarker', timestamp: T0 + 5000, value: TRANSACTIONS[5].price },
      { id: 'trade_2_buy', name: 'backtestRealBuyMarker', timestamp: T0 + 6000, value: TRANSACTIONS[6].price },
      { id: 'trade_3_buy', name: 'backtestBuyMarker', timestamp: T0 + 3000, value: TRANSACTIONS[3].price },
      { id: 'trade_3_sell', name: 'backtestSellMarker', timestamp: T0 + 8000, value: TRANSACTIONS[8].price },
    ]);
  });

  it('explains a simulated sell in a text-only box under the pointer', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    await openBacktesting();
    await expect.poll(async () => (await markers(page))?.length, SETTLED).toBe(5);
    const box = page.locator('#trade-tooltip');
    const at = await hoverOverlay(page, HOST, 'trade_3_sell', box);
    const text = await box.innerText();
    for (const line of ['📉 SELL SIGNAL', 'Token: Dog0H8Wa...', 'Sell Price: 0.000002800 SOL', 'Entry Price: 0.000002300 SOL', 'P&L: 21.70%', 'Reason: take_profit']) {
      expect(text).toContain(line);
    }
    expect(await box.getByText('21.70%').evaluate((e) => getComputedStyle(e).color)).toBe(GREEN);
    expect(await box.evaluate((e) => e.querySelectorAll('*').length)).toBe(1 + 6 * 3);
    await page.mouse.move(at.x - 80, at.y - 80, { steps: 4 });
    await box.waitFor({ state: 'detached' });

    // Leaving the view with the pointer still on the marker takes the box along.
    await hoverOverlay(page, HOST, 'trade_3_sell', box);
    await page.getByRole('button', { name: 'Configure application preferences' }).dispatchEvent('click');
    await page.locator('.page-card-title', { hasText: 'Manual Backtesting' }).waitFor({ state: 'detached' });
    await box.waitFor({ state: 'detached' });
  });

  it('loads candles in candle mode and keeps them for a token without any', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge, { timeframe_mode: 'timeframe' });
    bridge.answer('get_chart_data', (args) => (args.mint === DOG ? { data: CANDLES } : { data: [] }));
    await openBacktesting();
    const [load] = await bridge.waitForCalls('get_chart_data');
    expect(load.args).toEqual({ mint: DOG, timeframe: '5s', limit: 10000 });
    await expect.poll(() => dataTimes(page), SETTLED).toEqual(CANDLES.map((c) => c.timestamp * 1000));
    expect(await chart<string>(page, 'return chart.getStyles().candle.type')).toBe('candle_solid');
    expect(await chart(page, 'return chart.getPeriod()')).toEqual({ type: 'second', span: 5 });

    await page.locator('#token-select').selectOption(CAT);
    await page.getByText('No OHLCV data available for this token').waitFor();
    expect(await dataTimes(page)).toEqual(CANDLES.map((c) => c.timestamp * 1000));
  });

  it('draws no trade of the token left when its trades come late', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    const eelTrade = { ...SIMULATED[0], mint: EEL };
    bridge.answer('simulate_single_config', (args) => ({
      summary: SUMMARY,
      trades: (args.config as { entry_score: number }).entry_score === 70 ? [eelTrade] : SIMULATED,
    }));
    const late = bridge.hold('get_real_trades_for_token');
    await openBacktesting();
    expect((await late.call).args.mint).toBe(DOG);
    await expect.poll(() => dataTimes(page), SETTLED).toEqual(TRANSACTIONS.map((t) => t.timestamp_ms));
    await page.locator('#token-select').selectOption(EEL);
    await bridge.waitForCalls('get_real_trades_for_token', 2);
    late.resolve(REAL);
    // The new simulation's answer comes after the late one, so the markers it
    // brings are drawn with whatever trades the late answer left.
    await page.locator('input[type="range"]').fill('70');
    await expect.poll(() => markers(page), SETTLED).toEqual([
      { id: 'trade_0_buy', name: 'backtestBuyMarker', timestamp: T0 + 3000, value: TRANSACTIONS[3].price },
      { id: 'trade_0_sell', name: 'backtestSellMarker', timestamp: T0 + 8000, value: TRANSACTIONS[8].price },
    ]);
  });

  it('draws a newly chosen token\'s trades only on its own points', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    const eelTrade = { ...SIMULATED[0], mint: EEL };
    bridge.answer('simulate_single_config', () => ({ summary: SUMMARY, trades: [...SIMULATED, eelTrade] }));
    // The token's own trades, 200 ms after the busiest one's and dearer.
    const eelTransactions = TRANSACTIONS.map((t) => ({ ...t, timestamp_ms: t.timestamp_ms + 200, price: t.price * 2 }));
    await openBacktesting();
    await expect.poll(async () => (await markers(page))?.length, SETTLED).toBe(5);
    const load = bridge.hold('get_recent_transactions_by_mint');
    await page.locator('#token-select').selectOption(EEL);
    expect((await load.call).args.mint).toBe(EEL);
    // The chart still holds the first token's points: none of them carries the new token's trade.
    await expect.poll(() => markers(page), SETTLED).toEqual([]);
    load.resolve(eelTransactions);
    await expect.poll(() => dataTimes(page), SETTLED).toEqual(eelTransactions.map((t) => t.timestamp_ms));
    await expect.poll(() => markers(page), SETTLED).toEqual([
      { id: 'trade_0_buy', name: 'backtestBuyMarker', timestamp: T0 + 3200, value: eelTransactions[3].price },
      { id: 'trade_0_sell', name: 'backtestSellMarker', timestamp: T0 + 7200, value: eelTransactions[7].price },
    ]);
  });

  it('names the missing tokens and reloads them on Refresh', async () => {
    const { bridge, page } = current();
    answerBacktesting(bridge);
    let rows: unknown[] = [];
    bridge.answer('get_live_tokens_data', () => rows);
    await openBacktesting();
    await page.getByText('No tokens available. Please wait for radar to detect tokens.').waitFor();
    expect(await page.locator('#token-select').isDisabled()).toBe(true);
    expect(await page.locator('#token-select option').allTextContents()).toEqual(['No tokens available']);
    rows = TOKENS;
    await page.getByRole('button', { name: '↻ Refresh' }).click();
    await expect.poll(() => page.locator('#token-select').inputValue(), SETTLED).toBe(DOG);
    expect(await page.getByText('No tokens available').count()).toBe(0);
  });
});
