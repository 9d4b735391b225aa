import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fillWizard, launchBrowser, screenshot } from './browser';
import { CLOSED_ENDPOINTS, freshDataDir, removeDataDir, serve, stop, unrunnableReason, type Served } from './realBackend';

const RPC = 'http://127.0.0.1:1/?api-key=page-test';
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
  let browser: Browser;
  let dataDir: string;
  let served: Served;

  beforeAll(async () => {
    dataDir = freshDataDir(() => CLOSED_ENDPOINTS);
    served = await serve(dataDir);
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    const code = served ? await stop(served.process) : 0;
    removeDataDir(dataDir);
    expect(code).toBe(0);
  });

  it('walks the wizard, the setup and the initialization screen to the frame', { timeout: 60_000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const messages: string[] = [];
    page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
    await recordHeadings(page);

    await page.goto(served.url);
    const dbPath = path.join(dataDir, 'quorvel.db');
    await fillWizard(page, { dbPath, rpc: RPC });
    await screenshot(page, 'real-backend-wizard');
    await page.getByRole('button', { name: 'Complete Setup' }).click();

    // The store's first answers come while the wizard is open, or else the
    // initialization screen's time limit lets the frame in.
    await page.locator('.sidebar').waitFor({ timeout: 20_000 });
    // The radar view, whichever card the back end's answers lead it to.
    await page.locator('.page-card-title').waitFor();
    expect(await page.locator('.nav-item.active').textContent()).toBe('Tokens Radar');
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
