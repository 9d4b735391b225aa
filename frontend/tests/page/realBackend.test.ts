import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { fillWizard, screenshot } from './browser';
import { CLOSED_ENDPOINTS, recordBridgeCalls, unrunnableReason, useServedBackend } from './realBackend';

const RPC = 'https://127.0.0.1:1/?api-key=page-test';
const unrunnable = unrunnableReason();
if (unrunnable) console.warn(`Skipping the page tests against the real back end: ${unrunnable}`);

// Every h1/h2 text that has been on the page since it loaded, however briefly.
async function recordHeadings(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const seen = new Set<string>();
    (window as unknown as { __headings: Set<string> }).__headings = seen;
    new MutationObserver(() => {
      for (const h of document.querySelectorAll('h1, h2')) seen.add(h.textContent ?? '');
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
}

function headingsSeen(page: Page): Promise<string[]> {
  return page.evaluate(() => [...(window as unknown as { __headings: Set<string> }).__headings]);
}

describe.skipIf(unrunnable !== null)('first run against the real back end', () => {
  const backend = useServedBackend(() => CLOSED_ENDPOINTS);

  it('walks the wizard, the setup and the initialization screen to the frame', { timeout: 60_000 }, async () => {
    const { browser, served, dataDir, dbPath } = backend();
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const messages: string[] = [];
    page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
    await recordHeadings(page);
    const answeredCall = recordBridgeCalls(page);

    await page.goto(served.url);
    await fillWizard(page, { dbPath, rpc: RPC });
    await screenshot(page, 'real-backend-wizard');
    await page.getByRole('button', { name: 'Complete Setup' }).click();

    // The store's first answers come while the wizard is open, or else the
    // initialization screen's time limit lets the frame in.
    await page.locator('.sidebar').waitFor({ timeout: 20_000 });
    // Calls made while the wizard was open found no database; once set up, the
    // radar's refresh succeeds and the view shows an empty list.
    await answeredCall(({ cmd, answer }) => cmd === 'refresh_radar_cache' && !('err' in answer));
    await page.getByRole('heading', { name: 'Tokens Radar (0)' }).waitFor();
    expect(await page.locator('.nav-item.active').textContent()).toBe('Tokens Radar');
    expect(await headingsSeen(page)).not.toContain('Radar Error');
    expect(messages.filter((line) => line.includes('Setup error'))).toEqual([]);
    await screenshot(page, 'real-backend-frame');

    const settings = readFileSync(path.join(dataDir, 'settings.conf'), 'utf8').split('\n');
    expect(settings).toContain(`DATABASE_URL=sqlite:${dbPath}`);
    expect(settings).toContain(`HELIUS_RPC_URL=${RPC}`);
    expect(settings).toContain('SOLANA_RPC_URL=http://127.0.0.1:1');
    expect(existsSync(dbPath)).toBe(true);

    // Once set up, the page goes past the wizard.
    await page.reload();
    await page.locator('.sidebar').waitFor({ timeout: 20_000 });
    expect(await headingsSeen(page)).not.toContain('Welcome to Quorvel V2');
    await context.close();
  });
});
