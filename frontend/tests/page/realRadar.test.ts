import path from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, screenshot } from './browser';
import {
  CLOSED_ENDPOINTS,
  freshDataDir,
  removeDataDir,
  serve,
  startStreamSession,
  stop,
  stopStreamSession,
  unrunnableReason,
  type Served,
  type StreamSession,
} from './realBackend';

const unrunnable = unrunnableReason(true);
if (unrunnable) console.warn(`Skipping the radar walk against the real back end: ${unrunnable}`);

describe.skipIf(unrunnable !== null)('the radar against the real back end', () => {
  let browser: Browser;
  let dataDir: string;
  let session: StreamSession;
  let served: Served;

  beforeAll(async () => {
    session = await startStreamSession();
    // A machine set up before, whose stream and gateway are the recorded session's.
    dataDir = freshDataDir((dir) => ({
      ...CLOSED_ENDPOINTS,
      DATABASE_URL: `sqlite:${path.join(dir, 'quorvel.db')}`,
      WEBSOCKET_URL: session.streamUrl,
      IPFS_GATEWAYS: session.ipfsGateway,
    }));
    served = await serve(dataDir);
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    const code = served ? await stop(served.process) : 0;
    await stopStreamSession(session);
    removeDataDir(dataDir);
    expect(code).toBe(0);
  });

  it('fills from the recorded stream', { timeout: 90_000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    // The cache holds the session's tokens before the page asks for them.
    await session.played;
    await page.goto(served.url);
    await page.locator('.radar-row').first().waitFor({ timeout: 60_000 });
    const labels = await page.locator('.radar-label').allTextContents();
    // Every row is a token of the session, shown by its symbol.
    expect(labels.length).toBeGreaterThan(0);
    for (const label of labels) expect(label).toMatch(/^[A-Z][a-z]{2}\d+$/);
    await screenshot(page, 'real-backend-radar');
    await context.close();
  });
});
