import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type ConsoleMessage, type Locator, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest';
import { CONTENT_TYPES, startMockBridge, type MockBridge } from '../mock-bridge/server';
import chromiumFlags from './chromiumFlags.json' with { type: 'json' };

export const CHROMIUM = '/usr/bin/chromium';

const FLAGS = ['--no-sandbox', ...chromiumFlags];

export const DIST = fileURLToPath(new URL('../../dist', import.meta.url));
export const ARTIFACTS = fileURLToPath(new URL('../../../test-artifacts', import.meta.url));

// Playwright gives each launch a fresh, temporary user-data-dir.
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, args: FLAGS });
}

const ASSET_REFERENCE = /\/assets\/[^"']+/g;

function referencesByType(references: string[]): Map<string, string[]> {
  const byType = new Map<string, string[]>();
  for (const reference of references) {
    const type = path.extname(reference);
    byType.set(type, [...(byType.get(type) ?? []), reference]);
  }
  return byType;
}

// Each served bundle with the built one of its file type. Bundles that cannot
// be paired so would leave the page running the served ones unnoticed.
function pairedBundles(served: string[], built: string[]): Map<string, string> {
  const servedByType = referencesByType(served);
  const builtByType = referencesByType(built);
  const pairs = new Map<string, string>();
  for (const type of new Set([...servedByType.keys(), ...builtByType.keys()])) {
    const from = servedByType.get(type) ?? [];
    const to = builtByType.get(type) ?? [];
    if (from.length !== 1 || to.length !== 1) {
      throw new Error(`cannot pair the served ${type} bundles [${from.join(', ')}] with the built ones [${to.join(', ')}]`);
    }
    pairs.set(from[0], to[0]);
  }
  return pairs;
}

// A page of the served back end that runs this tree's built pages. A binary
// built from another tree (the lead's, say) embeds other bundles: the page it
// serves is kept, as the bridge trusts it, and its bundles are swapped for these.
export async function openTreePage(browser: Browser, url: string): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const served = (await (await fetch(url)).text()).match(ASSET_REFERENCE) ?? [];
  const built = readFileSync(path.join(DIST, 'index.html'), 'utf8').match(ASSET_REFERENCE) ?? [];
  if (served.join() !== built.join()) {
    const swapped = pairedBundles(served, built);
    await context.route(`${new URL(url).origin}/assets/**`, async (route) => {
      const pathname = new URL(route.request().url()).pathname;
      const file = path.join(DIST, swapped.get(pathname) ?? pathname);
      // Chunks that this tree does not build are the served page's own.
      if (!file.startsWith(path.join(DIST, 'assets') + path.sep) || !existsSync(file)) return route.continue();
      await route.fulfill({ status: 200, contentType: CONTENT_TYPES[path.extname(file)], body: readFileSync(file) });
    });
  }
  return { context, page: await context.newPage() };
}

export interface Session {
  bridge: MockBridge;
  context: BrowserContext;
  page: Page;
  console: ConsoleMessage[];
  close(): Promise<void>;
}

// A mock bridge and a page that has not loaded yet: script the bridge, then `page.goto(bridge.url)`.
export async function openSession(browser: Browser): Promise<Session> {
  const bridge = await startMockBridge({ distDir: DIST });
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const messages: ConsoleMessage[] = [];
  page.on('console', (m) => messages.push(m));
  return {
    bridge,
    context,
    page,
    console: messages,
    async close() {
      await context.close();
      await bridge.close();
    },
  };
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: `${ARTIFACTS}/${name}.png` });
}

// The back end of a machine that is set up, answering the frame's start-up calls.
export function answerStartup(bridge: MockBridge, setupNeeded: boolean): void {
  bridge.answer('check_setup_needed', () => setupNeeded);
  bridge.answer('start_automatic_cleanup', () => 'Aggressive periodic cleanup system started - runs every 60 seconds after 60s delay');
  bridge.answer('initialize_anti_spam_cache', () => 'Anti-spam metadata cache initialized successfully');
  bridge.answer('start_radar_live_updates', () => null);
  bridge.answer('get_cache_stats', () => ({ cache_type: 'moka', entry_count: 0 }));
  bridge.answer('refresh_radar_cache', () => 'Radar cache refreshed with 0 tokens');
  bridge.answer('set_dashboard_active_state', () => null);
  bridge.answer('initialize_radar', () => null);
  bridge.answer('get_trading_configuration', () => ({
    global_config: { buy_amount_sol: 0.1, trading_mode: 'simulation', trading_enabled: false },
    active_strategy: 'conservative',
    strategy_configs: {},
  }));
  bridge.answer('get_stream_status', () => ({
    configured: true,
    connected: true,
    address: 'ws://127.0.0.1:9000',
    setting: 'WEBSOCKET_URL',
    settings_file: '/home/trader/.local/share/Quorvel/settings.conf',
  }));
  bridge.answer('check_wallet_unlock_status', () => ({ is_unlocked: false, needs_unlock: true, public_key: null }));
}

// One browser per test file and a fresh bridge and page per test; `prepare`
// runs before each test on the new session.
export function usePageSessions(prepare: (session: Session) => Promise<void> = async () => {}): () => Session {
  let browser: Browser;
  let session: Session;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser.close();
  });
  beforeEach(async () => {
    session = await openSession(browser);
    await prepare(session);
  });
  afterEach(async () => {
    await session.close();
  });
  return () => session;
}

export async function expectValue(page: Page, placeholder: string, value: string): Promise<void> {
  const field = page.getByPlaceholder(placeholder);
  await expect.poll(() => field.inputValue()).toBe(value);
}

// Walks the setup wizard to its review step, checking the proposed database path on the way.
export async function fillWizard(page: Page, { dbPath, rpc }: { dbPath: string; rpc: string }): Promise<void> {
  await page.getByRole('heading', { name: 'Welcome to Quorvel V2' }).waitFor();
  await expectValue(page, 'Enter database path (e.g., ./data/quorvel.db)', dbPath);
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByPlaceholder('https://mainnet.helius-rpc.com/?api-key=your-api-key').fill(rpc);
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Review Configuration').waitFor();
}

export interface Deferred {
  promise: Promise<unknown>;
  resolve(value: unknown): void;
  reject(text: string): void;
}

// An answer the test settles later. Its rejection counts as handled, since the
// bridge may only take the promise up after the test has rejected it.
export function deferred(): Deferred {
  let resolve!: (value: unknown) => void;
  let reject!: (text: string) => void;
  const promise = new Promise<unknown>((res, rej) => ((resolve = res), (reject = rej)));
  promise.catch(() => undefined);
  return { promise, resolve, reject };
}

// Holds page time a moment from now. The page's clock runs on while the test
// reads it, so on a loaded machine "now + 50 ms" can be past already: read again.
export async function pauseSoon(page: Page): Promise<void> {
  for (;;) {
    const pageNow = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(pageNow + 50);
      return;
    } catch (failure) {
      if (!String(failure).includes('Cannot fast-forward to the past')) throw failure;
    }
  }
}

// Page time stands still from a moment after `start`, except when the test moves it.
export async function holdPageTime(page: Page, start = new Date('2026-01-02T12:00:00Z')): Promise<void> {
  await page.clock.install({ time: start });
  // Later than the installed time however long installing took.
  await page.clock.pauseAt(start.getTime() + 60_000);
}

// A chart as the library holds it, read from the container that keeps it.
export function readChart<T>(page: Page, host: string, read: string): Promise<T | null> {
  return page.evaluate(
    ([selector, body]) => {
      const chart = (document.querySelector(selector) as (HTMLElement & { quorvelChart?: unknown }) | null)?.quorvelChart;
      return chart ? new Function('chart', body)(chart) : null;
    },
    [host, read] as const,
  );
}

// The indicators of each pane, as name(parameters).
export function chartPanes(page: Page, host: string): Promise<Record<string, string[]> | null> {
  return readChart(
    page,
    host,
    `const out = {};
     for (const i of chart.getIndicators()) (out[i.paneId] ??= []).push(i.name + '(' + i.calcParams.join(',') + ')');
     return out;`,
  );
}

// Where an overlay sits on the page, or null while the chart holds no such overlay.
function overlayPosition(page: Page, host: string, id: string): Promise<{ x: number; y: number } | null> {
  return readChart<{ x: number; y: number }>(
    page,
    host,
    `const o = chart.getOverlays({ id: ${JSON.stringify(id)} })[0];
     if (!o) return null;
     const p = chart.convertToPixel(o.points[0], { paneId: 'candle_pane' });
     const r = chart.getDom('candle_pane', 'main').getBoundingClientRect();
     return { x: r.left + p.x, y: r.top + p.y };`,
  );
}

// Puts the pointer on what `where` finds until `shown` appears, and answers where it sat. A
// settling chart may draw again, so one position read may be stale; the library finds the
// hovered item from a run of moves, not from a jump onto it.
export async function hoverUntilShown(
  page: Page,
  where: () => Promise<{ x: number; y: number } | null>,
  shown: Locator,
): Promise<{ x: number; y: number }> {
  let at: { x: number; y: number } | null = null;
  await expect
    .poll(
      async () => {
        at = await where();
        if (!at) return false;
        await page.mouse.move(at.x - 40, at.y - 40);
        await page.mouse.move(at.x, at.y, { steps: 4 });
        return shown.waitFor({ timeout: 2_000 }).then(() => true, () => false);
      },
      { timeout: 20_000 },
    )
    .toBe(true);
  return at!;
}

// Puts the pointer on an overlay until `shown` appears.
export function hoverOverlay(page: Page, host: string, id: string, shown: Locator): Promise<{ x: number; y: number }> {
  return hoverUntilShown(page, () => overlayPosition(page, host, id), shown);
}
