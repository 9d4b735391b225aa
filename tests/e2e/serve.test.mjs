// The served pages in Debian's Chromium: they load under their security
// policy without a single violation, and a page reaches the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import pageFlags from '../../frontend/tests/page/chromiumFlags.json' with { type: 'json' };

const binary = process.env.QUORVEL_BIN;
const artifacts = process.env.QUORVEL_ARTIFACTS;
const chromiumFlags = ['--no-sandbox', ...pageFlags];

let quorvel;
let served;
let browser;
let dataDir;

// Starts `quorvel --serve` and resolves with the address it prints.
function startQuorvel() {
  dataDir = mkdtempSync(path.join(tmpdir(), 'quorvel-e2e-'));
  quorvel = spawn(binary, ['--serve', '--port', '0'], {
    env: {
      QUORVEL_DATA_DIR: dataDir, HOME: dataDir, PATH: process.env.PATH, ASAN_OPTIONS: 'detect_leaks=0',
      // The SOL price stream goes to a closed loopback port, never to the exchange.
      SOL_USDT_STREAM_URL: 'ws://127.0.0.1:9/',
      // Time sources, the internet check and the Bot API go to closed ports too.
      NTP_SERVERS: '127.0.0.1:9',
      TIME_HTTP_SOURCES: 'https://127.0.0.1:9/',
      CONNECTIVITY_TEST_URLS: 'https://127.0.0.1:9/',
      TELEGRAM_API_URL: 'https://127.0.0.1:9',
      OPENAI_API_URL: 'https://127.0.0.1:9',
      ANTHROPIC_API_URL: 'https://127.0.0.1:9',
      GEMINI_API_URL: 'https://127.0.0.1:9',
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    quorvel.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n')[0];
      if (out.includes('\n')) {
        const match = /^Quorvel UI: (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]{64})$/.exec(line);
        if (match) resolve({ url: line.slice('Quorvel UI: '.length), origin: match[1] });
        else reject(new Error(`unexpected first line: ${line}`));
      }
    });
    quorvel.on('exit', (code) => reject(new Error(`quorvel ended early with ${code}`)));
  });
}

// Opens `url` in a fresh page, keeping every console message and policy
// violation. With `manualClock`, the page's timers run only when the test
// moves its clock, so a busy machine cannot skip a step.
async function open(url, { manualClock = false } = {}) {
  const page = await browser.newPage();
  if (manualClock) {
    const start = new Date('2026-01-01T00:00:00Z');
    await page.clock.install({ time: start });
    // Far enough ahead that the installed clock has not run past it yet.
    await page.clock.pauseAt(new Date(start.getTime() + 3_600_000));
  }
  const messages = [];
  page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => messages.push(`pageerror: ${e.message}`));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  await page.goto(url, { waitUntil: 'load' });
  return { page, messages };
}

function assertNoPolicyTrouble(messages, violations) {
  const policy = messages.filter((m) => /Content Security Policy|Refused to/i.test(m));
  assert.deepEqual(policy, []);
  assert.deepEqual(violations, []);
}

before(async () => {
  assert.ok(binary, 'QUORVEL_BIN names the binary under test');
  served = await startQuorvel();
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags });
});

after(async () => {
  await browser?.close();
  if (quorvel && quorvel.exitCode === null) {
    const exited = new Promise((resolve) => quorvel.once('exit', resolve));
    quorvel.kill('SIGTERM');
    assert.equal(await exited, 0);
  }
  rmSync(dataDir, { recursive: true, force: true });
});

test('the splash page runs its script and animation under the policy', async () => {
  const { page, messages } = await open(`${served.origin}/splashscreen.html`, { manualClock: true });
  assert.equal(await page.textContent('.loading-text'), 'Initializing...');
  await page.clock.runFor(2000);
  assert.equal(await page.textContent('.loading-text'), 'Starting application...');
  assert.equal(await page.textContent('#version-display'), '0.7.4');
  assert.equal(await page.title(), 'Quorvel V2 - Loading');
  assert.ok(await page.$eval('img.logo', (img) => img.complete && img.naturalWidth > 0), 'the logo loads');
  assert.notEqual(await page.$eval('.spinner', (el) => getComputedStyle(el).animationName), 'none');
  assert.ok(messages.includes('warning: Using fallback version 0.7.4'), messages.join('\n'));
  assert.ok(messages.includes('log: Final message displayed - application will launch'), messages.join('\n'));
  assertNoPolicyTrouble(messages, await page.evaluate(() => window.__violations));
  if (artifacts) {
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, 'served-splash.png') });
  }
  await page.close();
});

test('the index page loads and calls the bridge', async () => {
  const { page, messages } = await open(served.url);
  // The page has taken its token out of the address into the tab's session.
  assert.equal(new URL(page.url()).searchParams.get('token'), null);
  const answers = await page.evaluate(async () => {
    const token = sessionStorage.getItem('quorvel-bridge-token');
    const ws = new WebSocket(`ws://${location.host}/ipc?token=${token}`);
    const pending = new Map();
    ws.onmessage = (e) => {
      const frame = JSON.parse(e.data);
      pending.get(frame.id)?.(frame);
    };
    await new Promise((resolve, reject) => {
      ws.onopen = resolve;
      ws.onerror = () => reject(new Error('bridge refused the page'));
    });
    const call = (id, cmd, args) =>
      new Promise((resolve) => {
        pending.set(id, resolve);
        ws.send(JSON.stringify({ id, cmd, args }));
      });
    const status = await call(1, 'strategy_status', {});
    const unknown = await call(2, 'foo', {});
    ws.close();
    return { status, unknown };
  });
  assert.deepEqual(answers.status, {
    id: 1,
    ok: { architecture: 'event_driven', enabled: true, system: 'modern_trading_system', version: '2.0' },
  });
  assert.deepEqual(answers.unknown, { id: 2, err: 'Command foo not found' });
  assertNoPolicyTrouble(messages, await page.evaluate(() => window.__violations));
  if (artifacts) await page.screenshot({ path: path.join(artifacts, 'served-index.png') });
  await page.close();
});

test('a page of another origin is kept off the bridge', async () => {
  const page = await browser.newPage();
  await page.goto('about:blank');
  const port = new URL(served.origin).port;
  const refused = await page.evaluate(
    (p) =>
      new Promise((resolve) => {
        const ws = new WebSocket(`ws://127.0.0.1:${p}/ipc?token=anything`);
        ws.onopen = () => resolve(false);
        ws.onerror = () => resolve(true);
      }),
    port,
  );
  assert.equal(refused, true);
  await page.close();
});
