import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshot } from './browser';
import { queryDatabase, recordBridgeCalls, streamSessionSettings, unrunnableReason, useServedBackend } from './realBackend';

const unrunnable = unrunnableReason(true);
if (unrunnable) console.warn(`Skipping the radar walk against the real back end: ${unrunnable}`);

const SESSION_SYMBOL = /^[A-Z][a-z]{2}\d+$/;
// A session token whose metadata names none: no trade of it is stored, but its
// creation is, which keeps it live for a day.
const NO_SYMBOL = '???';

// Rows, each a token of the session shown by its symbol once its metadata is in.
async function showsSessionTokens(page: Page): Promise<void> {
  await page.locator('.radar-row').first().waitFor({ timeout: 60_000 });
  const labels = () => page.locator('.radar-label').allTextContents();
  await expect
    .poll(async () => (await labels()).every((label) => SESSION_SYMBOL.test(label) || label === NO_SYMBOL), { timeout: 60_000 })
    .toBe(true);
  expect((await labels()).filter((label) => SESSION_SYMBOL.test(label)).length).toBeGreaterThan(0);
}

describe.skipIf(unrunnable !== null)('the radar against the real back end', () => {
  const backend = useServedBackend(streamSessionSettings, { streamSession: true });

  it('fills from the recorded stream, shows the same on a second page, then opens a simulated trade with Buy and shows it in the Trading view', { timeout: 150_000 }, async () => {
    const { browser, served, session, dbPath } = backend();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const answeredCall = recordBridgeCalls(page);
    await page.addInitScript(() => {
      const requests: unknown[] = [];
      (window as unknown as { __navigation: unknown[] }).__navigation = requests;
      window.addEventListener('quorvel:navigation:request', (e) => requests.push((e as CustomEvent).detail));
    });
    // The cache holds the session's tokens before the page asks for them.
    await session!.played;
    await page.goto(served.url);
    await showsSessionTokens(page);
    await screenshot(page, 'real-backend-radar');

    // A second page of the running back end, as a reload or another window opens it, is given the rows too.
    const second = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const secondPage = await second.newPage();
    await secondPage.goto(served.url);
    await showsSessionTokens(secondPage);
    await second.close();

    const label = (await page.locator('.radar-label').allTextContents()).find((text) => SESSION_SYMBOL.test(text));
    expect(label).toBeDefined();
    // Rows move as their scores change: Buy is clicked on that token's row, wherever it is now.
    const chosen = page.locator('.radar-row').filter({ has: page.locator('.radar-label', { hasText: new RegExp(`^${label}$`) }) });

    await chosen.getByRole('button', { name: 'Buy' }).click();
    const open = await answeredCall(({ cmd }) => cmd === 'open_manual_trade');
    expect(open.answer).toEqual({ id: expect.any(Number), ok: null });
    const sent = (open.args as { trade: Record<string, unknown> }).trade;
    expect(sent.symbol).toBe(label);
    expect(sent.mode).toBe('simulation');

    await page.locator('.nav-item.active', { hasText: 'Trading' }).waitFor();
    const navigation = await page.evaluate(() => (window as unknown as { __navigation: unknown[] }).__navigation);
    expect(navigation).toEqual([{ view: 'trading', mint: sent.mint }]);
    await screenshot(page, 'real-backend-bought');

    // The one trade stored is the one sent, under its simulation id. Its sell
    // engine may already have sold it on the session's prices.
    const stored = queryDatabase(dbPath, 'SELECT id, mint, symbol, amount_sol, buy_price, mode, auto, status FROM trades');
    expect(stored).toEqual([
      {
        id: `sim-${sent.id as string}`,
        mint: sent.mint,
        symbol: label,
        amount_sol: sent.amountSOL,
        buy_price: sent.buyPrice,
        mode: 'simulation',
        auto: 0,
        status: expect.stringMatching(/^(open|closed)$/),
      },
    ]);
    await context.close();
  });
});
