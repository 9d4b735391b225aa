import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { formatSol } from '../../src/trading/row/tradeFigures';
import { openTreePage, screenshot } from './browser';
import { queryDatabase, recordBridgeCalls, streamSessionSettings, unrunnableReason, useServedBackend } from './realBackend';

const unrunnable = unrunnableReason(true);
if (unrunnable) console.warn(`Skipping the Trading walk against the real back end: ${unrunnable}`);

// Generous bounds for a sanitizer build on a loaded machine.
const SHOWN = { timeout: 60_000 };

const tabCounts = (page: Page) => page.locator('.trades-tab').allTextContents();

describe.skipIf(unrunnable !== null)('the Trading view against the real back end', () => {
  // Young tokens: the cleanups leave them, and the bought trade, alone for the walk.
  const backend = useServedBackend(streamSessionSettings, { streamSession: true });

  it('stores a changed buy amount, lists a Buy from the radar and closes it into the Closed tab with its P&L', { timeout: 180_000 }, async () => {
    const { browser, served, session, dbPath } = backend();
    const { context, page } = await openTreePage(browser, served.url);
    const answeredCall = recordBridgeCalls(page);
    await session!.played;
    await page.goto(served.url);
    await page.locator('.sidebar').waitFor(SHOWN);

    await page.getByRole('button', { name: 'Execute trades and manage positions' }).click();
    await page.getByText('No trades found').waitFor(SHOWN);
    await page.getByRole('button', { name: 'Trading Configuration' }).click();
    await page.getByText('Global Trading Parameters').waitFor(SHOWN);
    await page.getByLabel('Buy Amount (SOL)').fill('0.25');
    // Manual trades wait for the user's close: no sell engine sells this one first.
    await page.locator('.config-switch-row', { hasText: 'Manual Trades Auto-Sell (Default)' }).locator('.toggle-label').click();
    await page.getByRole('button', { name: 'Save Global Settings' }).click();
    await page.getByText('Configuration saved successfully').waitFor(SHOWN);
    const save = await answeredCall(({ cmd }) => cmd === 'update_global_trading_config');
    expect(save.answer).toEqual({ id: expect.any(Number), ok: null });
    expect(queryDatabase(dbPath, 'SELECT buy_amount_sol, manual_trades_auto_sell_enabled FROM global_trading_config')).toEqual([
      { buy_amount_sol: 0.25, manual_trades_auto_sell_enabled: 0 },
    ]);
    await page.getByRole('button', { name: 'Close', exact: true }).click();

    await page.getByRole('button', { name: 'Real-time token discovery and tracking' }).click();
    const radarRow = page.locator('.radar-row').first();
    await radarRow.waitFor(SHOWN);
    await radarRow.getByRole('button', { name: 'Buy' }).click();
    const open = await answeredCall(({ cmd }) => cmd === 'open_manual_trade');
    expect(open.answer).toEqual({ id: expect.any(Number), ok: null });
    const sent = (open.args as { trade: Record<string, unknown> }).trade;
    expect(sent).toMatchObject({ amountSOL: 0.25, autoSellForbidden: true, mode: 'simulation' });

    await page.locator('.page-card-title', { hasText: 'Trading Panel' }).waitFor(SHOWN);
    const row = page.locator('.trade-row').first();
    await row.waitFor(SHOWN);
    expect(await tabCounts(page)).toEqual(['Active 1', 'Closed 0']);
    expect(await row.locator('td').nth(2).textContent()).toBe('0.250000 SOL');
    await row.getByTitle('Auto-sell DISABLED (manual close only) - Click to enable').waitFor();
    await screenshot(page, 'real-backend-trading-active');

    await row.getByRole('button', { name: 'Close Trade' }).click();
    const close = await answeredCall(({ cmd }) => cmd === 'close_trade_by_id');
    expect(close.answer).toEqual({ id: expect.any(Number), ok: expect.any(Number) });
    expect(close.args).toMatchObject({ id: `sim-${sent.id as string}`, sellPriceLegacy: null });
    await expect.poll(() => tabCounts(page), SHOWN).toEqual(['Active 0', 'Closed 1']);

    const [stored] = queryDatabase(dbPath, 'SELECT id, status, sell_price, pnl, net_pnl, final_pnl FROM trades');
    expect(stored).toMatchObject({ id: `sim-${sent.id as string}`, status: 'closed', sell_price: expect.any(Number) });
    const result = (stored.final_pnl ?? stored.net_pnl ?? stored.pnl) as number;
    await page.locator('.trades-tab', { hasText: 'Closed' }).click();
    const closedRow = page.locator('.trade-row').first();
    await closedRow.getByRole('button', { name: 'Delete Trade' }).waitFor(SHOWN);
    expect(await closedRow.locator('.trade-pnl > div').first().textContent()).toBe(`${result > 0 ? '+' : ''}${formatSol(result)} SOL`);
    await screenshot(page, 'real-backend-trading-closed');
    await context.close();
  });
});
