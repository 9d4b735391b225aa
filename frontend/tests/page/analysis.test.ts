import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { MockBridge } from '../mock-bridge/server';
import { answerStartup, chartPanes, deferred, hoverOverlay, pauseSoon, readChart, screenshot, usePageSessions } from './browser';

const MINT = 'Dog0H8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';
const ROW = {
  mint: MINT,
  symbol: 'DOG0',
  name: 'Doge 0',
  comprehensive_score: 72.46,
  current_price: 0.000002,
  price_formatted: '$0.000002',
  total_volume: 12,
  transactions_formatted: '42',
};

// Candles a second apart from 10:00:05 on; the buy lands between the third and fourth.
const T0 = Date.UTC(2026, 0, 2, 10, 0, 5);
const CANDLES = [0, 1, 2, 3].map((i) => ({
  timestamp: (T0 + i * 1000) / 1000,
  open: 0.000002,
  high: 0.000003,
  low: 0.000001,
  close: 0.000002 + i * 1e-7,
  volume: 1 + i,
  comprehensive_score: 60 + i,
}));

const TRADES = [
  { id: 7, mint: MINT, buyPrice: 0.000002, openDate: T0 + 2500, status: 'open', amountSOL: 0.1, strategy: '<b>manual</b>' },
  {
    id: 8,
    mint: MINT,
    buyPrice: 0.000004,
    openDate: T0 + 600,
    status: 'closed',
    sellPrice: 0.000002,
    closeDate: T0 + 3000,
    amountSOL: 0.2,
    close_reason: 'stop_loss',
  },
  { id: 9, mint: MINT, buyPrice: 0, openDate: T0, status: 'open', amountSOL: 0.1 },
];

function configuration(global: Record<string, unknown>) {
  return {
    global_config: { buy_amount_sol: 0.1, trading_mode: 'simulation', max_trades_per_token: 1, ...global },
    active_strategy: 'conservative',
    strategy_configs: {},
  };
}

function answerAnalysis(bridge: MockBridge, global: Record<string, unknown>): void {
  answerStartup(bridge, false);
  bridge.answer('get_trading_configuration', () => configuration(global));
  bridge.answer('list_available_strategies', () => ['conservative']);
  bridge.answer('get_macd_config', () => ({ fast_period: 12, slow_period: 26, signal_period: 9 }));
  bridge.answer('get_chart_data', () => ({ data: CANDLES }));
  bridge.answer('get_recent_transactions_by_mint', (args) =>
    args.limit === 30
      ? [{ signature: 's1', mint: MINT, tx_type: 'buy', price: 0.000002, price_formatted: '0.000002000 SOL', timestamp: 1_700_000_000 }]
      : CANDLES.map((c, i) => ({ signature: `l${i}`, price: c.close, sol_amount: 0.5, timestamp_ms: c.timestamp * 1000 })),
  );
  bridge.answer('get_trades_by_mint', () => TRADES);
  bridge.answer('get_open_trades_for_token', () => []);
  bridge.answer('subscribe_to_token', () => null);
  bridge.answer('unsubscribe_from_token', () => null);
}

const current = usePageSessions();

// The chart settles after its first rebuilds and the markers' half-second delay.
const SETTLED = { timeout: 10_000 };

async function openToken(global: Record<string, unknown> = { timeframe_mode: 'ohlcv', timeframe_seconds: 15 }): Promise<void> {
  const { bridge, page } = current();
  answerAnalysis(bridge, global);
  await page.goto(bridge.url);
  await page.locator('.page-card-title', { hasText: 'Tokens Radar (0)' }).waitFor();
  bridge.emit('cache-radar-sync', { tokens: [ROW] });
  await page.locator('.radar-row').first().locator('.radar-price').click();
  await page.locator('.page-card-title', { hasText: 'Token Analysis' }).waitFor();
}

// The chart as the library holds it, read from its container.
const chart = <T,>(page: Page, read: string) => readChart<T>(page, '.chart-canvas', read);

const dataTimes = (page: Page) => chart<number[]>(page, 'return chart.getDataList().map((d) => d.timestamp)');
const panes = (page: Page) => chartPanes(page, '.chart-canvas');
const markers = (page: Page) =>
  chart<{ id: string; groupId: string; point: { timestamp: number; value: number } }[]>(
    page,
    `return chart.getOverlays({ groupId: 'tradeMarkers' }).map((o) => ({ id: o.id, groupId: o.groupId, point: { timestamp: o.points[0].timestamp, value: o.points[0].value } }))`,
  );

describe('Live Charts view', () => {
  it('shows a note and the back button without a token', async () => {
    const { bridge, page } = current();
    answerAnalysis(bridge, {});
    await page.goto(bridge.url);
    await page.getByRole('button', { name: 'Real-time token analysis and live charts' }).click();
    await page.getByText('No token selected. Please select a token from the dashboard.').waitFor();
    await page.getByRole('button', { name: 'Back to Dashboard' }).click();
    await page.locator('.page-card-title', { hasText: 'Tokens Radar' }).waitFor();
  });

  it('loads the configured candles, with indicator panes, trade markers on the nearest bars and the MACD periods saved later', async () => {
    const { bridge, page } = current();
    await openToken();
    // The view says it is preparing until the token's data has come.
    await expect.poll(() => page.locator('.page-card-description').textContent()).toBe('DOG0 - Score: 72.5');
    await page.getByText('4 data points').waitFor();
    const [load] = await bridge.waitForCalls('get_chart_data');
    expect(load.args).toEqual({ mint: MINT, timeframe: '15s', limit: 10000 });
    await expect.poll(() => dataTimes(page), SETTLED).toEqual(CANDLES.map((c) => c.timestamp * 1000));
    await expect.poll(() => panes(page), SETTLED)
      .toEqual({
        candle_pane: ['BOLL(20,2)'],
        obv_pane: ['OBV(30)'],
        score_pane: ['comprehensiveScore()'],
        rsi_pane: ['customRsi()'],
        macd_pane: ['MACD(12,26,9)'],
      });

    // 10:00:07.500 sits between two bars and goes to the earlier; 10:00:05.600 to 10:00:06.
    await expect.poll(() => markers(page), SETTLED)
      .toEqual([
        { id: 'trade_7_buy_0', groupId: 'tradeMarkers', point: { timestamp: T0 + 2000, value: CANDLES[2].close } },
        { id: 'trade_8_buy_1', groupId: 'tradeMarkers', point: { timestamp: T0 + 1000, value: CANDLES[1].close } },
        { id: 'trade_8_sell_1', groupId: 'tradeMarkers', point: { timestamp: T0 + 3000, value: CANDLES[3].close } },
      ]);
    await screenshot(page, 'live-charts-ohlcv');

    // New MACD periods replace the MACD pane only.
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('macd-config-changed', { detail: { fast_period: 5, slow_period: 35, signal_period: 5 } })),
    );
    await expect.poll(async () => (await panes(page))?.macd_pane, SETTLED).toEqual(['MACD(5,35,5)']);
    expect(Object.keys((await panes(page)) ?? {}).sort()).toEqual(['candle_pane', 'macd_pane', 'obv_pane', 'rsi_pane', 'score_pane']);

    // Periods saved in the back end reach the chart and the MACD card alike.
    await page.getByText('0/35 transactions needed').waitFor();
    bridge.emit('macd-config-updated', { fast_period: 8, slow_period: 21, signal_period: 4 });
    await expect.poll(async () => (await panes(page))?.macd_pane, SETTLED).toEqual(['MACD(8,21,4)']);
    await page.getByText('0/25 transactions needed').waitFor();
  });

  it('explains a sell marker in a text-only box under the pointer', async () => {
    const { page } = current();
    await openToken();
    await expect.poll(async () => (await markers(page))?.length, SETTLED).toBe(3);
    const box = page.locator('#trade-tooltip');
    const at = await hoverOverlay(page, '.chart-canvas', 'trade_8_sell_1', box);
    const text = await box.innerText();
    expect(text).toContain('?? SELL SIGNAL');
    expect(text).toContain('P&L: -50.00%');
    expect(text).toContain('Reason: stop_loss');
    expect(await box.getByText('-50.00%').evaluate((e) => getComputedStyle(e).color)).toBe('rgb(239, 68, 68)');
    await page.mouse.move(at.x - 80, at.y - 80, { steps: 4 });
    await box.waitFor({ state: 'detached' });
  });

  it('offers the configured candle length among the buttons and reloads only for another one', async () => {
    const { bridge, page } = current();
    await openToken({ timeframe_mode: 'ohlcv', timeframe_seconds: 90 });
    await page.getByText('4 data points').waitFor();
    // Markers come last, once the first chart has settled.
    await expect.poll(async () => (await markers(page))?.length, SETTLED).toBe(3);
    const labels = await page.locator('.chart-timeframe-header .timeframe-btn:not(.live-btn)').allTextContents();
    expect(labels).toEqual(['1m', '90s', '5m', '15m', '30m', '1h', '4h', '12h', '1d']);
    expect(await page.getByRole('button', { name: '90s' }).getAttribute('class')).toContain('custom-timeframe');
    expect(await page.getByRole('button', { name: 'LIVE', exact: true }).isDisabled()).toBe(true);
    await bridge.waitForCalls('get_chart_data');
    const before = bridge.callsOf('get_chart_data').length;

    await page.getByRole('button', { name: '90s' }).click();
    await page.getByRole('button', { name: '5m', exact: true }).click();
    await expect.poll(() => bridge.callsOf('get_chart_data').length, SETTLED).toBe(before + 1);
    expect(bridge.callsOf('get_chart_data').at(-1)?.args).toEqual({ mint: MINT, timeframe: '5m', limit: 10000 });
    await expect.poll(() => page.getByRole('button', { name: '5m', exact: true }).getAttribute('class'), SETTLED).toContain('active');
  });

  it('goes back to the configured mode after its first switch, before its own configuration has come', async () => {
    const { bridge, page } = current();
    answerAnalysis(bridge, { timeframe_mode: 'ohlcv', timeframe_seconds: 15 });
    // The view's configuration read, then the chart's: each held until let go.
    const reads = [deferred(), deferred()];
    let armed = false;
    let read = 0;
    bridge.answer('list_available_strategies', async () => {
      if (armed && read < reads.length) await reads[read++].promise;
      return ['conservative'];
    });
    await page.clock.install();
    await page.goto(bridge.url);
    await page.locator('.page-card-title', { hasText: 'Tokens Radar (0)' }).waitFor();
    bridge.emit('cache-radar-sync', { tokens: [ROW] });
    armed = true;
    await page.locator('.radar-row').first().locator('.radar-price').click();
    await page.locator('.chart-section').waitFor({ state: 'attached' });
    await expect.poll(() => read).toBe(1);
    // Page time stands still until the first switch has rebuilt the chart.
    await pauseSoon(page);
    reads[0].resolve(null);
    await page.locator('.chart-info-bar', { hasText: 'LIVE' }).waitFor();
    await expect.poll(() => read).toBe(2);
    await page.clock.runFor(30);
    await page.locator('.chart-info-bar', { hasText: 'OHLCV' }).waitFor();
    expect(await page.locator('#chart-mode-switch').isChecked()).toBe(true);
    reads[1].resolve(null);
    await page.clock.resume();
  });

  it('draws live points in live mode, with every time-frame button disabled', async () => {
    const { bridge, page } = current();
    await openToken({ timeframe_mode: 'live' });
    await page.getByText('4 data points').waitFor();
    const live = bridge.callsOf('get_recent_transactions_by_mint').filter((c) => c.args.limit !== 30);
    expect(live[0].args).toEqual({ mint: MINT, limit: 999999, sortOrder: 'asc' });
    for (const button of await page.locator('.timeframe-btn:not(.live-btn)').all()) {
      expect(await button.isDisabled()).toBe(true);
      expect(await button.getAttribute('title')).toBe('Available only in OHLCV mode');
    }
    expect(await page.locator('.chart-info-bar').innerText()).toContain('LIVE');

    // Two trades of one new second make one point, however often they come: the chart may
    // still be setting up its live feed when the first ones arrive.
    const second = T0 + 10_000;
    await expect
      .poll(async () => {
        bridge.emit('transaction-update', { mint: MINT, signature: 'n1', price: 0.000003, sol_amount: 1, timestamp_ms: second + 100 });
        bridge.emit('transaction-update', { mint: MINT, signature: 'n2', price: 0.000004, sol_amount: 2, timestamp_ms: second + 900 });
        return page.getByText('5 data points').waitFor({ timeout: 2_000 }).then(() => true, () => false);
      }, { timeout: 20_000 })
      .toBe(true);
    await screenshot(page, 'live-charts-live');
  });

  it('lists the token figures, the MACD state and the streamed transactions', async () => {
    const { bridge, page } = current();
    await openToken();
    const card = page.locator('.token-card');
    await card.getByText('Total TX').waitFor();
    await page.locator('.transaction-item').first().waitFor();
    expect(await page.locator('.status-dot.offline').count()).toBe(1);

    bridge.emit('individual-token-update', {
      ...ROW,
      current_market_cap: 1_234_567,
      comprehensive_score: 74.95,
      transaction_count: 200,
      macd_signal: 'Strong Sell',
      macd_dif: 1e-8,
      macd_dea: 2e-8,
      macd_histogram: -5e-8,
      macd_velocity: 1250,
      risk_level: 'risky',
    });
    await page.locator('.macd-signal-badge.strong-sell', { hasText: 'Strong Sell' }).waitFor();
    expect(await page.locator('.macd-metric').nth(1).innerText()).toContain('1.3k tx/min');
    expect(await page.locator('.macd-bar-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('50%');
    await expect.poll(() => page.locator('.metric-item', { hasText: 'MCAP' }).innerText(), SETTLED).toContain('$1.23M');
    expect(await page.locator('.metric-item', { hasText: 'SCORE' }).locator('.metric-value').getAttribute('class')).toContain('good');
    expect(await page.locator('.status-dot.offline').count()).toBe(0);

    bridge.emit('transaction-update', { mint: MINT, signature: 's2', tx_type: 'sell', price: 0.000003, price_formatted: '0.000003000' });
    bridge.emit('transaction-update', { mint: MINT, signature: 's1', tx_type: 'buy', price: 0.000004, price_formatted: '0.000004000' });
    await expect.poll(() => page.locator('.transaction-price').allTextContents(), SETTLED).toEqual(['0.000004000 SOL', '0.000003000 SOL']);
  });

  it('buys with the configured amount, then allows no second trade and sells all', async () => {
    const { bridge, page } = current();
    const open: Record<string, unknown>[] = [];
    await openToken();
    bridge.answer('get_open_trades_for_token', () => open);
    bridge.answer('open_manual_trade', (args) => {
      open.push({ ...(args.trade as object), id: 'sim-1' });
      return args.trade;
    });
    bridge.answer('close_trade', () => {
      open.length = 0;
      return 'closed';
    });
    bridge.emit('individual-token-update', { ...ROW, current_price: 0.000002 });
    const buy = page.locator('.buy-btn');
    await expect.poll(() => buy.isEnabled(), SETTLED).toBe(true);
    await buy.click();
    const [call] = await bridge.waitForCalls('open_manual_trade');
    const trade = call.args.trade as Record<string, unknown>;
    expect(Object.keys(trade).slice(0, 6)).toEqual(['id', 'mint', 'symbol', 'name', 'amountSOL', 'buyPrice']);
    expect(trade).toMatchObject({ mint: MINT, symbol: 'DOG0', amountSOL: 0.1, buyPrice: 0.000002, mode: 'simulation', strategy: 'manual' });
    expect(trade.id).toMatch(/^manual-\d+-[0-9a-z]{9}$/);

    await expect.poll(() => buy.getAttribute('title'), SETTLED).toBe('Max 1 trades per token reached');
    expect(await page.locator('.trade-count-badge').textContent()).toBe('1');
    bridge.emit('individual-token-update', { ...ROW, current_price: 0.000003 });
    await expect.poll(() => page.locator('.position-pnl').textContent(), SETTLED).toBe('+0.0500 (+50.0%)');

    await page.getByRole('button', { name: 'Sell All' }).click();
    const [close] = await bridge.waitForCalls('close_trade');
    expect(close.args).toMatchObject({ mint: MINT, sellPrice: 0.000003, sellPriceLegacy: null });
    await page.getByRole('button', { name: 'Sell All' }).waitFor({ state: 'detached' });
  });

  it('keeps the candles over a mode switch', async () => {
    const { bridge, page } = current();
    await openToken();
    await expect.poll(async () => (await markers(page))?.length, SETTLED).toBe(3);
    const loads = bridge.callsOf('get_chart_data').length;
    await page.locator('#chart-mode-switch').uncheck();
    await page.locator('.chart-info-bar', { hasText: 'LIVE' }).waitFor();
    await page.locator('#chart-mode-switch').check();
    await page.locator('.chart-info-bar', { hasText: 'OHLCV' }).waitFor();
    await expect.poll(() => dataTimes(page), SETTLED).toEqual(CANDLES.map((c) => c.timestamp * 1000));
    expect(bridge.callsOf('get_chart_data')).toHaveLength(loads);
  });

  it('drops the candles of a mint that is no longer shown', async () => {
    const { bridge, page } = current();
    const first = bridge.hold('get_chart_data');
    const second = bridge.hold('get_chart_data');
    await openToken();
    expect((await first.call).args.mint).toBe(MINT);
    const other = 'Cat1BWq9pBxRYVXXQkD5YvVVuX2X2dDNvWgFz7Lpump';
    await page.evaluate(
      (mint) => window.dispatchEvent(new CustomEvent('quorvel:navigation:request', { detail: { view: 'analysis', mint } })),
      other,
    );
    expect((await second.call).args.mint).toBe(other);
    second.resolve({ data: CANDLES });
    await page.getByText('4 data points').waitFor();
    // Later than the new mint's candles, so a push of it would show.
    first.resolve({ data: [{ ...CANDLES[0], timestamp: CANDLES[0].timestamp + 60 }] });
    // Sent after the late answer on the same connection; a time of 0 is the page's now.
    await new Promise((resolve) => setImmediate(resolve));
    bridge.emit('transaction-update', { mint: other, signature: 'late', price: 0.000003, sol_amount: 1, timestamp_ms: 0 });
    await page.getByText('5 data points').waitFor();
    const times = await dataTimes(page);
    expect(times?.slice(0, 4)).toEqual(CANDLES.map((c) => c.timestamp * 1000));
    expect(times).not.toContain((CANDLES[0].timestamp + 60) * 1000);
  });

  it('shows a token outside the store from its trade row, without data and deaf to later configurations', async () => {
    const { bridge, page } = current();
    answerAnalysis(bridge, { timeframe_mode: 'ohlcv', timeframe_seconds: 15 });
    // No data in either mode: the first mode switch and back shows the live series for a moment.
    bridge.answer('get_chart_data', () => ({ candles: [] }));
    bridge.answer('get_recent_transactions_by_mint', () => []);
    await page.goto(bridge.url);
    await page.locator('.page-card-title', { hasText: 'Tokens Radar (0)' }).waitFor();
    const gone = 'Gone1111111111111111111111111111111111111pump';
    await page.evaluate(
      (mint) =>
        window.dispatchEvent(
          new CustomEvent('quorvel:navigation:request', {
            detail: { view: 'analysis', mint, tokenData: { name: 'Gone <b>Token</b>', symbol: 'GONE', mint } },
          }),
        ),
      gone,
    );
    await page.getByText('⚠️ Disconnected').waitFor();
    expect(await page.locator('.page-card-description').textContent()).toBe('Real-time analysis and insights for selected token');
    expect(await page.locator('.token-name-compact').textContent()).toBe('Gone <b>Token</b> (GONE)');
    // The markers are asked for once the chart has settled.
    await bridge.waitForCalls('get_trades_by_mint', 1, SETTLED.timeout);
    expect(bridge.callsOf('get_chart_data').length).toBeGreaterThan(0);
    expect(await page.locator('.chart-info-bar').count()).toBe(0);

    // The reloaded configuration reaches the chart (its custom button goes), the mode stays.
    const liveLoads = () => bridge.callsOf('get_recent_transactions_by_mint').filter((c) => c.args.limit !== 30).length;
    // The first configuration has reached the chart before the next one comes.
    await page.getByRole('button', { name: '15s' }).waitFor();
    const before = liveLoads();
    bridge.answer('get_trading_configuration', () => configuration({ timeframe_mode: 'live' }));
    bridge.emit('config-updated', {});
    await page.getByRole('button', { name: '15s' }).waitFor({ state: 'detached' });
    expect(await page.locator('#chart-mode-switch').isChecked()).toBe(true);
    expect(liveLoads()).toBe(before);
  });

  it('ends its token subscriptions when the view is left', async () => {
    const { bridge, page } = current();
    await openToken();
    await bridge.waitForCalls('subscribe_to_token', 2);
    await page.getByRole('button', { name: 'Back to Dashboard' }).click();
    await bridge.waitForCalls('unsubscribe_from_token', 2);
    expect(bridge.callsOf('unsubscribe_from_token').map((c) => c.args)).toEqual([{ mint: MINT }, { mint: MINT }]);
  });
});
