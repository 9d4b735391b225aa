import { describe, expect, it } from 'vitest';
import { openTreePage, readChart, screenshot } from './browser';
import { recordBridgeCalls, streamSessionSettings, unrunnableReason, useServedBackend } from './realBackend';

const unrunnable = unrunnableReason(true);
if (unrunnable) console.warn(`Skipping the Backtesting walk against the real back end: ${unrunnable}`);

const SHOWN = { timeout: 60_000 };
const HOST = '.backtest-chart-canvas';

type Summary = Record<string, number>;

describe.skipIf(unrunnable !== null)('Backtesting against the real back end', () => {
  const backend = useServedBackend(streamSessionSettings, { streamSession: true });

  it('shows the simulator\'s figures for the stored trades and charts the busiest token, then a traded one with its buys', { timeout: 180_000 }, async () => {
    const { browser, served, session } = backend();
    const { context, page } = await openTreePage(browser, served.url);
    const answered = recordBridgeCalls(page);
    // The whole session has been sent before the page asks.
    await session!.played;
    await page.goto(served.url);
    await page.locator('.sidebar').waitFor(SHOWN);
    await page.getByRole('button', { name: 'Test strategy parameters and analyze historical performance' }).click();

    const figuresOf = (summary: Summary) => {
      const sign = (n: number) => (n > 0 ? '+' : '');
      return [
        String(summary.total_trades),
        `${summary.win_rate.toFixed(1)}%`,
        `${sign(summary.total_pnl)}${summary.total_pnl.toFixed(4)} SOL`,
        `${sign(summary.average_pnl)}${summary.average_pnl.toFixed(4)} SOL`,
        `${(summary.profit_factor ?? 0).toFixed(2)}x`,
        (summary.sharpe_ratio ?? 0).toFixed(2),
      ];
    };
    type SentConfig = { entry_score: number; min_market_cap: number };
    const simulated = async (wanted?: SentConfig) => {
      const call = await answered(({ cmd, args }) => {
        if (cmd !== 'simulate_single_config') return false;
        const { config } = args as { config: SentConfig };
        return wanted === undefined || (config.entry_score === wanted.entry_score && config.min_market_cap === wanted.min_market_cap);
      });
      expect(call.answer).toHaveProperty('ok');
      return call.answer.ok as { summary: Summary; trades: { mint: string }[] };
    };
    const first = await simulated();
    await expect.poll(() => page.locator('.backtest-figure-value').allTextContents(), SHOWN).toEqual(figuresOf(first.summary));

    const tokens = await answered(({ cmd }) => cmd === 'get_live_tokens_data');
    const rows = tokens.answer.ok as { mint: string; symbol: string; transaction_count: number }[];
    expect(rows.length).toBeGreaterThan(0);
    const busiest = [...rows].sort((a, b) => b.transaction_count - a.transaction_count)[0];
    expect(await page.locator('#token-select').inputValue()).toBe(busiest.mint);
    const stored = await answered(({ cmd, args }) => cmd === 'get_recent_transactions_by_mint' && (args as { mint: string }).mint === busiest.mint);
    // The creation message of a token is stamped in seconds.
    const times = (stored.answer.ok as { timestamp_ms?: number; timestamp: number }[])
      .map((t) => t.timestamp_ms ?? t.timestamp)
      .map((t) => (t < 1e12 ? t * 1000 : t))
      .sort((a, b) => a - b);
    await expect.poll(() => readChart<number[]>(page, HOST, 'return chart.getDataList().map((d) => d.timestamp)'), SHOWN).toEqual(times);
    await expect.poll(async () => Object.keys((await readChart(page, HOST, 'return chart.getIndicators().map((i) => i.paneId)')) ?? {}).length, SHOWN).toBe(5);

    // The lowest entry score and no market-cap floor let the simulator trade. On
    // a loaded machine the first edit can have a run of its own: wait for both.
    await page.locator('input[type="range"]').fill('20');
    await page.getByLabel('Min Market Cap (USD)').fill('0');
    const open = await simulated({ entry_score: 20, min_market_cap: 0 });
    expect(open.summary.total_trades).toBeGreaterThan(0);
    await expect.poll(() => page.locator('.backtest-figure-value').allTextContents(), SHOWN).toEqual(figuresOf(open.summary));
    // A token's chart carries its simulated buys, and none of another's. The
    // simulator trades over the stored trades while the list offers the tokens
    // cached when it loaded, so a traded token is taken only if it is offered.
    const offered = await page.locator('#token-select option').evaluateAll((options) => options.map((o) => (o as HTMLOptionElement).value));
    expect(offered.length).toBeGreaterThan(1);
    const traded = open.trades.map((t) => t.mint).find((mint) => offered.includes(mint)) ?? offered[1];
    await page.locator('#token-select').selectOption(traded);
    const buys = () =>
      readChart<number>(page, HOST, "return chart.getOverlays({ groupId: 'tradeMarkers' }).filter((o) => o.name === 'backtestBuyMarker').length");
    await expect.poll(buys, SHOWN).toBe(open.trades.filter((t) => t.mint === traded).length);
    await screenshot(page, 'real-backend-backtesting');
    await context.close();
  });
});
