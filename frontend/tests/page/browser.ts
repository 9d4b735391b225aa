import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type ConsoleMessage, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest';
import { startMockBridge, type MockBridge } from '../mock-bridge/server';

export const CHROMIUM = '/usr/bin/chromium';

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

export const DIST = fileURLToPath(new URL('../../dist', import.meta.url));
export const ARTIFACTS = fileURLToPath(new URL('../../../test-artifacts', import.meta.url));

// Playwright gives each launch a fresh, temporary user-data-dir.
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, args: FLAGS });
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
