import { spawn, type ChildProcess } from 'node:child_process';
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, screenshot } from './browser';

// The pages as the real back end serves them: `quorvel --serve` on a fresh data folder.
const BINARY = process.env.QUORVEL_BIN ?? fileURLToPath(new URL('../../../build/release/quorvel', import.meta.url));
const RPC = 'http://127.0.0.1:1/?api-key=page-test';
// Endpoints at a closed loopback port, so that nothing the back end starts
// reaches the internet. Without DATABASE_URL the machine still counts as new.
const ENDPOINTS = [
  'WEBSOCKET_URL=ws://127.0.0.1:1',
  'PUMPAPI_BASE_URL=http://127.0.0.1:1',
  'SOLANA_RPC_URL=http://127.0.0.1:1',
  'SOLANA_WS_URL=ws://127.0.0.1:1',
  'JUPITER_API_URL=http://127.0.0.1:1/v6',
  '',
].join('\n');

function unrunnableReason(): string | null {
  if (!existsSync(BINARY)) return `${BINARY} is missing: build it with scripts/build.sh release`;
  try {
    accessSync(BINARY, constants.X_OK);
  } catch {
    return `${BINARY} is not executable`;
  }
  return null;
}

const unrunnable = unrunnableReason();
if (unrunnable) console.warn(`Skipping the page tests against the real back end: ${unrunnable}`);

interface Served {
  process: ChildProcess;
  url: string;
}

// Starts the binary and resolves with the address of its first output line.
function serve(dataDir: string): Promise<Served> {
  const child = spawn(BINARY, ['--serve', '--port', '0'], {
    env: {
      QUORVEL_DATA_DIR: dataDir,
      HOME: dataDir,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      // The SOL price stream goes to a closed loopback port, never to the exchange.
      SOL_USDT_STREAM_URL: 'ws://127.0.0.1:9/',
      // Time sources, the internet check and the Bot API go to closed ports too.
      NTP_SERVERS: '127.0.0.1:9',
      TIME_HTTP_SOURCES: 'https://127.0.0.1:9/',
      CONNECTIVITY_TEST_URLS: 'https://127.0.0.1:9/',
      TELEGRAM_API_URL: 'https://127.0.0.1:9',
      // A sanitizer build given as QUORVEL_BIN keeps the options of the test run.
      ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}),
      ...(process.env.UBSAN_OPTIONS ? { UBSAN_OPTIONS: process.env.UBSAN_OPTIONS } : {}),
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    child.on('error', reject);
    child.on('exit', (code, signal) => reject(new Error(`quorvel ended before serving: ${code ?? signal}`)));
    child.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const end = out.indexOf('\n');
      if (end < 0) return;
      const line = out.slice(0, end);
      const match = /^Quorvel UI: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})$/.exec(line);
      if (match) resolve({ process: child, url: match[1] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
}

async function stop(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null) return child.exitCode;
  const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
  child.kill('SIGTERM');
  return exited;
}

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
    dataDir = mkdtempSync(path.join(tmpdir(), 'quorvel-page-'));
    writeFileSync(path.join(dataDir, 'settings.conf'), ENDPOINTS, { mode: 0o600 });
    served = await serve(dataDir);
    browser = await launchBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    const code = served ? await stop(served.process) : 0;
    rmSync(dataDir, { recursive: true, force: true });
    expect(code).toBe(0);
  });

  it('walks the wizard, the setup and the initialization screen to the frame', { timeout: 60_000 }, async () => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const messages: string[] = [];
    page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
    await recordHeadings(page);

    await page.goto(served.url);
    await page.getByRole('heading', { name: 'Welcome to Quorvel V2' }).waitFor();
    const dbPath = path.join(dataDir, 'quorvel.db');
    const pathField = page.getByPlaceholder('Enter database path (e.g., ./data/quorvel.db)');
    await expect.poll(() => pathField.inputValue()).toBe(dbPath);
    await screenshot(page, 'real-backend-wizard');
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByPlaceholder('https://mainnet.helius-rpc.com/?api-key=your-api-key').fill(RPC);
    await page.getByRole('button', { name: 'Next' }).click();
    await page.getByText('Review Configuration').waitFor();
    await page.getByRole('button', { name: 'Complete Setup' }).click();

    // The store's first answers come while the wizard is open, or else the
    // initialization screen's time limit lets the frame in.
    await page.locator('.sidebar').waitFor({ timeout: 20_000 });
    await page.getByRole('heading', { name: 'Tokens Radar' }).waitFor();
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
