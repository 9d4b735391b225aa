#!/usr/bin/env node
// Takes the README's screenshots from the served binary: a recorded token
// stream played by the loopback fake, a fresh data folder, the first-run
// wizard walked as a user walks it, then the Tokens Radar and the Trading
// view with three simulated trades bought from the radar. Every address the
// program or the browser could reach is on 127.0.0.1.
//
//   node scripts/screenshots.mjs [--quorvel PATH] [--stream PATH] [--out DIR]
//
// Defaults: QUORVEL_BIN, else build/release/quorvel, else build/test/quorvel;
// QUORVEL_FAKE_STREAM_BIN, else build/test/tests/fake_stream_session; docs/.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import chromiumFlags from '../frontend/tests/page/chromiumFlags.json' with { type: 'json' };

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const { chromium } = createRequire(path.join(ROOT, 'tests/e2e/package.json'))('playwright-core');

const SESSION = path.join(ROOT, 'tests/fixtures/stream/session_small.jsonl');
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_FLAGS = [
  ...chromiumFlags,
  // Chromium refuses to start sandboxed as root.
  ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
];
// A closed loopback port: every service the walk does not need answers nothing.
const CLOSED = 'http://127.0.0.1:9';
const SHOWN = { timeout: 90_000 };
const TRADES = 3;

function options() {
  const args = process.argv.slice(2);
  const given = (name) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : undefined;
  };
  const built = (relative) => path.join(ROOT, 'build', relative);
  const quorvel =
    given('--quorvel') ??
    process.env.QUORVEL_BIN ??
    (existsSync(built('release/quorvel')) ? built('release/quorvel') : built('test/quorvel'));
  const stream = given('--stream') ?? process.env.QUORVEL_FAKE_STREAM_BIN ?? built('test/tests/fake_stream_session');
  const out = given('--out') ?? path.join(ROOT, 'docs');
  for (const file of [quorvel, stream]) {
    if (!existsSync(file)) throw new Error(`${file} is missing: build it with scripts/build.sh`);
  }
  return { quorvel, stream, out };
}

// The lines a child prints, one at a time.
function lines(child, name) {
  const queued = [];
  const waiting = [];
  let ended = null;
  child.on('exit', (code, signal) => {
    ended = new Error(`${name} ended: ${code ?? signal}`);
    for (const w of waiting.splice(0)) w.reject(ended);
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    const w = waiting.shift();
    if (w) w.resolve(line);
    else queued.push(line);
  });
  return () => {
    if (queued.length) return Promise.resolve(queued.shift());
    if (ended) return Promise.reject(ended);
    return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
  };
}

// The recorded session with its times moved to now: the radar keeps only
// tokens traded within its last day.
function freshSession(dir) {
  const steps = readFileSync(SESSION, 'utf8').split('\n').filter((l) => l.trim() !== '').map((l) => JSON.parse(l));
  const ms = (t) => (t < 1e12 ? t * 1000 : t);
  const times = steps.flatMap((s) => (typeof s.message?.timestamp === 'number' ? [ms(s.message.timestamp)] : []));
  const shift = Date.now() - Math.min(...times);
  const moved = steps.map((s) => {
    const t = s.message?.timestamp;
    if (typeof t !== 'number') return s;
    const now = ms(t) + shift;
    return { ...s, message: { ...s.message, timestamp: t < 1e12 ? Math.floor(now / 1000) : now } };
  });
  const file = path.join(dir, 'session.jsonl');
  writeFileSync(file, moved.map((s) => JSON.stringify(s)).join('\n') + '\n');
  return file;
}

async function startStream(binary, script) {
  const child = spawn(binary, [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const next = lines(child, 'fake_stream_session');
  const streamUrl = /^STREAM (ws:\/\/127\.0\.0\.1:\d+\S*)$/.exec(await next())?.[1];
  const gateway = /^IPFS (http:\/\/127\.0\.0\.1:\d+\S*)$/.exec(await next())?.[1];
  if (!streamUrl || !gateway) throw new Error('fake_stream_session printed no loopback addresses');
  const played = next().then((line) => {
    if (line !== 'PLAYED') throw new Error(`fake_stream_session: ${line}`);
  });
  return { child, streamUrl, gateway, played };
}

// What a user writes into settings.conf before the first start: the token
// stream's address (and here its metadata gateway). The other services point
// at a closed loopback port. DATABASE_URL stays out, so the wizard opens.
function settings(stream) {
  const entries = {
    WEBSOCKET_URL: stream.streamUrl,
    IPFS_GATEWAYS: stream.gateway,
    PUMPAPI_BASE_URL: CLOSED,
    SOLANA_RPC_URL: CLOSED,
    SOLANA_WS_URL: 'ws://127.0.0.1:9',
    JUPITER_API_URL: `${CLOSED}/v6`,
    JUPITER_SWAP_V1_URL: `${CLOSED}/swap/v1`,
    JUPITER_ULTRA_URL: `${CLOSED}/ultra/v1`,
    HELIUS_MAINNET_URL: CLOSED,
    SOL_USDT_STREAM_URL: 'ws://127.0.0.1:9/',
    NTP_SERVERS: '127.0.0.1:9',
    TIME_HTTP_SOURCES: `${CLOSED}/`,
    CONNECTIVITY_TEST_URLS: `${CLOSED}/`,
    TELEGRAM_API_URL: CLOSED,
    OPENAI_API_URL: CLOSED,
    ANTHROPIC_API_URL: CLOSED,
    GEMINI_API_URL: CLOSED,
  };
  return Object.entries(entries).map(([key, value]) => `${key}=${value}\n`).join('');
}

async function serve(binary, dataDir) {
  const child = spawn(binary, ['--serve', '--port', '0'], {
    env: {
      QUORVEL_DATA_DIR: dataDir,
      HOME: dataDir,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      // A sanitizer build keeps its options; leaks at exit are not this walk's concern.
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
      ...(process.env.UBSAN_OPTIONS ? { UBSAN_OPTIONS: process.env.UBSAN_OPTIONS } : {}),
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const first = await lines(child, 'quorvel')();
  const url = /^Quorvel UI: (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/.exec(first)?.[1];
  if (!url) throw new Error(`unexpected first line: ${first}`);
  return { child, url };
}

async function poll(what, test, timeout = SHOWN.timeout) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await test()) return;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function walkWizard(page) {
  await page.getByRole('heading', { name: 'Welcome to Quorvel V2' }).waitFor(SHOWN);
  const dbPath = page.getByPlaceholder('Enter database path (e.g., ./data/quorvel.db)');
  await poll('the proposed database path', async () => (await dbPath.inputValue()) !== '');
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByPlaceholder('https://mainnet.helius-rpc.com/?api-key=your-api-key').fill('https://127.0.0.1:9/?api-key=screenshots');
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByText('Review Configuration').waitFor(SHOWN);
  await page.getByRole('button', { name: 'Complete Setup' }).click();
  await page.locator('.sidebar').waitFor(SHOWN);
}

const radarLabels = (page) => page.locator('.radar-label').allTextContents();
const openRadar = (page) => page.getByRole('button', { name: 'Real-time token discovery and tracking' }).click();
const openTrading = (page) => page.getByRole('button', { name: 'Execute trades and manage positions' }).click();

// Every token of the session on the radar under its symbol (the session's one
// token whose metadata names none shows as "???"), the list no longer growing.
async function radarFilled(page) {
  let last = -1;
  await poll('the radar rows', async () => {
    const labels = await radarLabels(page);
    const named = (l) => /^[A-Z][a-z]{2}\d+$/.test(l) || l === '???';
    const settled = labels.length > 0 && labels.length === last && labels.every(named);
    last = labels.length;
    return settled;
  });
}

// Manual trades wait for the user's close, so the rows stay open for the picture.
async function keepManualTradesOpen(page) {
  await openTrading(page);
  await page.getByRole('button', { name: 'Trading Configuration' }).click();
  await page.getByText('Global Trading Parameters').waitFor(SHOWN);
  await page.locator('.config-switch-row', { hasText: 'Manual Trades Auto-Sell (Default)' }).locator('.toggle-label').click();
  await page.getByRole('button', { name: 'Save Global Settings' }).click();
  await page.getByText('Configuration saved successfully').waitFor(SHOWN);
  await page.getByRole('button', { name: 'Close', exact: true }).click();
}

async function buyFromRadar(page, count) {
  const bought = [];
  for (let i = 0; i < count; i++) {
    await openRadar(page);
    await page.locator('.radar-row').first().waitFor(SHOWN);
    const label = (await radarLabels(page)).find((l) => !bought.includes(l));
    if (!label) throw new Error('the radar has no token left to buy');
    const row = page.locator('.radar-row').filter({ has: page.locator('.radar-label', { hasText: new RegExp(`^${label}$`) }) });
    await row.getByRole('button', { name: 'Buy' }).click();
    await page.locator('.nav-item.active', { hasText: 'Trading' }).waitFor(SHOWN);
    bought.push(label);
    await poll(`the trade of ${label}`, async () => (await page.locator('.trade-row').count()) === bought.length);
  }
}

async function main() {
  const { quorvel, stream: streamBinary, out } = options();
  const work = mkdtempSync(path.join(tmpdir(), 'quorvel-screenshots-'));
  const dataDir = path.join(work, 'data');
  mkdirSync(dataDir, { mode: 0o700 });
  let stream;
  let served;
  let browser;
  try {
    stream = await startStream(streamBinary, freshSession(work));
    writeFileSync(path.join(dataDir, 'settings.conf'), settings(stream), { mode: 0o600 });
    served = await serve(quorvel, dataDir);
    browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    await context.route('**/*', (route) =>
      new URL(route.request().url()).hostname === '127.0.0.1' ? route.continue() : route.abort(),
    );
    const page = await context.newPage();
    await page.goto(served.url);
    await walkWizard(page);
    await stream.played;
    await openRadar(page);
    await radarFilled(page);
    mkdirSync(out, { recursive: true });
    await page.screenshot({ path: path.join(out, 'tokens-radar.png') });

    await keepManualTradesOpen(page);
    await buyFromRadar(page, TRADES);
    await page.locator('.trades-tab', { hasText: `Active ${TRADES}` }).waitFor(SHOWN);
    await page.screenshot({ path: path.join(out, 'trading.png') });
    console.log(`screenshots written to ${out}`);
  } finally {
    await browser?.close();
    if (served && served.child.exitCode === null) {
      const exited = new Promise((resolve) => served.child.once('exit', resolve));
      served.child.kill('SIGTERM');
      await exited;
    }
    if (stream && stream.child.exitCode === null) {
      const exited = new Promise((resolve) => stream.child.once('exit', resolve));
      stream.child.stdin.end();
      await exited;
    }
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((failure) => {
  console.error(failure);
  process.exit(1);
});
