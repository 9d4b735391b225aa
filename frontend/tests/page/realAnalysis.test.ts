import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { screenshot } from './browser';
import { callBackEnd, streamSessionSettings, unrunnableReason, useServedBackend } from './realBackend';

const unrunnable = unrunnableReason(true);
if (unrunnable) console.warn(`Skipping the Live Charts walk against the real back end: ${unrunnable}`);

// Generous bounds for a sanitizer build on a loaded machine.
const SHOWN = { timeout: 60_000 };

describe.skipIf(unrunnable !== null)('Live Charts against the real back end', () => {
  const backend = useServedBackend(streamSessionSettings, { streamSession: true });

  function storedTrades(): { status: string; strategy: string; sell_price: number | null }[] {
    const database = backend().dbPath;
    const out = execFileSync('sqlite3', ['-json', database, "SELECT status, strategy, sell_price FROM trades WHERE strategy = 'manual'"], { encoding: 'utf8' });
    return out.trim() === '' ? [] : JSON.parse(out);
  }

  it('opens a radar token, shows its candles and trades, then buys and sells it in simulation', { timeout: 180_000 }, async () => {
    const { browser, served, session } = backend();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    await session!.played;
    await page.goto(served.url);
    const row = page.locator('.radar-row').first();
    await row.waitFor(SHOWN);
    // Only Sell All sells: on the session's prices the back end's own sale of
    // a manual trade may come before the click.
    const { global_config: global } = (await callBackEnd(served, 'get_trading_configuration')) as { global_config: object };
    await callBackEnd(served, 'update_global_trading_config', { config: { ...global, manual_trades_auto_sell_enabled: false } });
    await row.locator('.radar-price').click();
    await page.locator('.page-card-title', { hasText: 'Token Analysis' }).waitFor();
    await page.locator('.chart-info-bar', { hasText: 'data points' }).waitFor(SHOWN);
    await page.locator('.transaction-item').first().waitFor(SHOWN);
    await screenshot(page, 'real-backend-live-charts');

    const buy = page.locator('.buy-btn');
    await expect.poll(() => buy.isEnabled(), SHOWN).toBe(true);
    await buy.click();
    const sellAll = page.getByRole('button', { name: 'Sell All' });
    await sellAll.waitFor(SHOWN);
    await sellAll.click();
    await sellAll.waitFor({ state: 'detached', ...SHOWN });
    await expect.poll(storedTrades, SHOWN).toEqual([{ status: 'closed', strategy: 'manual', sell_price: expect.any(Number) }]);
    await context.close();
  });
});
