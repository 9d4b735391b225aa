// The radar page under a busy stream: the served back end in its browser mode,
// fed by the project's fake token stream (tests/fakes/programs/fake_stream_session)
// with N new tokens and then trades at a steady rate, and the built page in
// headless Chromium. Prints each figure with its aim, for each token count.
// A fill that times out, a measured minute in which no radar update reached
// the page, or trades that end before the measured time end the run with an
// error and no figures.
//
//   node bench/radarPage.mjs [--page served|tree] [--tokens 1000,3000,10000] [--minutes 1]
//
// `served` measures the page the binary embeds; `tree` builds this tree's page
// and serves its bundles in place of the embedded ones. The binaries are
// QUORVEL_BIN (default build/release/quorvel) and QUORVEL_FAKE_STREAM_BIN
// (default build/test/tests/fake_stream_session). Everything listens on
// 127.0.0.1; the back end's other services point at closed loopback ports.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import closedServices from '../tests/page/closedServices.json' with { type: 'json' };
import { TRADES_PER_SECOND, writeSession } from './session.mjs';

const FRONTEND = fileURLToPath(new URL('..', import.meta.url));
const ROOT = path.dirname(FRONTEND);
const DIST = path.join(FRONTEND, 'dist');
const BINARY = process.env.QUORVEL_BIN ?? path.join(ROOT, 'build/release/quorvel');
const STREAM_BIN = process.env.QUORVEL_FAKE_STREAM_BIN ?? path.join(ROOT, 'build/test/tests/fake_stream_session');

// Time for the back end to take in the creations before the trades are
// measured; a fill that takes longer ends the run.
const FILL_TIMEOUT_MS = 180_000;
const SWITCH_EVERY_MS = 3_000;
// The trades run through the fill and the measured time, with this to spare.
const TRADE_MARGIN_S = 30;

const { values: options } = parseArgs({
  options: {
    page: { type: 'string', default: 'served' },
    tokens: { type: 'string', default: '1000,3000,10000' },
    // The heap's second reading at the largest token count, in minutes.
    minutes: { type: 'string', default: '5' },
  },
});

// ---- the programs ------------------------------------------------------------

function lines(child, name) {
  const queue = [];
  const waiting = [];
  let ended = null;
  child.on('exit', (code, signal) => {
    ended = new Error(`${name} ended: ${code ?? signal}`);
    for (const waiter of waiting.splice(0)) waiter.reject(ended);
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    const waiter = waiting.shift();
    if (waiter) waiter.resolve(line);
    else queue.push(line);
  });
  return () =>
    queue.length > 0
      ? Promise.resolve(queue.shift())
      : ended
        ? Promise.reject(ended)
        : new Promise((resolve, reject) => waiting.push({ resolve, reject }));
}

async function startStream(script) {
  const child = spawn(STREAM_BIN, [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const next = lines(child, 'fake_stream_session');
  const streamUrl = /^STREAM (\S+)$/.exec(await next())?.[1];
  const ipfs = /^IPFS (\S+)$/.exec(await next())?.[1];
  if (!streamUrl || !ipfs) throw new Error('fake_stream_session gave no addresses');
  const stream = { child, streamUrl, ipfs, played: false };
  // Its next line says the whole session has been sent.
  next().then(
    (line) => (stream.played = line === 'PLAYED'),
    () => {},
  );
  return stream;
}

async function serveBackEnd(dataDir, stream) {
  const settings = {
    ...closedServices.settings,
    DATABASE_URL: `sqlite:${path.join(dataDir, 'quorvel.db')}`,
    WEBSOCKET_URL: stream.streamUrl,
    IPFS_GATEWAYS: stream.ipfs,
  };
  const text = Object.entries(settings).map(([key, value]) => `${key}=${value}\n`).join('');
  writeFileSync(path.join(dataDir, 'settings.conf'), text, { mode: 0o600 });
  const child = spawn(BINARY, ['--serve', '--port', '0'], {
    env: {
      QUORVEL_DATA_DIR: dataDir,
      HOME: dataDir,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      ...closedServices.environment,
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
    },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const url = /^Quorvel UI: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})$/.exec(await lines(child, 'quorvel')())?.[1];
  if (!url) throw new Error('the back end gave no address');
  return { child, url };
}

function stopChild(child, endInput = false) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => child.once('exit', resolve));
  if (endInput) child.stdin.end();
  else child.kill('SIGTERM');
  const force = setTimeout(() => child.kill('SIGKILL'), 15_000);
  return exited.finally(() => clearTimeout(force));
}

// ---- the page ----------------------------------------------------------------

// This tree's bundles for the served page's, paired by file type.
async function serveTreeBundles(context, url) {
  const references = (html) => html.match(/\/assets\/[^"']+/g) ?? [];
  const served = references(await (await fetch(url)).text());
  const built = references(readFileSync(path.join(DIST, 'index.html'), 'utf8'));
  const builtFor = new Map(served.map((name) => [name, built.find((b) => path.extname(b) === path.extname(name))]));
  const types = { '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };
  await context.route(`${new URL(url).origin}/assets/**`, (route) => {
    const pathname = new URL(route.request().url()).pathname;
    const file = path.join(DIST, builtFor.get(pathname) ?? pathname);
    if (!existsSync(file)) return route.continue();
    return route.fulfill({ status: 200, contentType: types[path.extname(file)], body: readFileSync(file) });
  });
}

// Runs in the page before its own code: stamps each radar update as it
// arrives, counts them by measured minute, follows a sample of them to their
// card, counts the trades reported to the page (their signatures end in the
// trade's number) and keeps the longest task.
function pageProbes() {
  const BASE58 = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';
  const numberOf = (signature) => [...signature.slice(-8)].reduce((n, c) => n * 58 + BASE58.indexOf(c), 0);
  const bench = {
    reset() {
      this.latencies = [];
      this.unseen = 0;
      this.updates = 0;
      this.byMinute = [];
      this.started = performance.now();
      this.trades = 0;
      this.firstTrade = null;
      this.lastTrade = null;
      this.longest = 0;
      this.pending = new Map();
    },
  };
  bench.reset();
  window.__bench = bench;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) bench.longest = Math.max(bench.longest, entry.duration);
  }).observe({ type: 'longtask', buffered: true });

  const cardOf = (name) => document.querySelector(`.radar-row[title$=" - ${name}"]`);
  const follow = () => {
    const now = performance.now();
    for (const [name, probe] of bench.pending) {
      const card = cardOf(name);
      if (card && card.textContent !== probe.text) {
        bench.latencies.push(now - probe.at);
        bench.pending.delete(name);
      } else if (!card || now - probe.at > 5_000) {
        if (card) bench.unseen++;
        bench.pending.delete(name);
      }
    }
    requestAnimationFrame(follow);
  };
  requestAnimationFrame(follow);

  const tradeReported = (data) => {
    const signature = /"signature":"([1-9A-HJ-NP-Za-km-z]+)"/.exec(data)?.[1];
    if (!signature) return;
    const number = numberOf(signature);
    bench.trades++;
    bench.firstTrade = Math.min(bench.firstTrade ?? number, number);
    bench.lastTrade = Math.max(bench.lastTrade ?? number, number);
  };
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      // Added before the page's own handler, so it sees each frame first.
      this.addEventListener('message', ({ data }) => {
        if (typeof data !== 'string') return;
        if (data.includes('"transaction-update"')) return tradeReported(data);
        if (!data.includes('"individual-token-update"')) return;
        const at = performance.now();
        bench.updates++;
        const minute = Math.floor((at - bench.started) / 60_000);
        bench.byMinute[minute] = (bench.byMinute[minute] ?? 0) + 1;
        if (bench.pending.size >= 40) return;
        const name = /"name":"(Bench Token \d+)"/.exec(data)?.[1];
        if (!name || bench.pending.has(name)) return;
        const card = cardOf(name);
        if (card) bench.pending.set(name, { at, text: card.textContent });
      });
    }
  };
}

// Clicks a sidebar entry and waits, frame by frame, until the view's title is
// drawn; a view not shown within 10 s counts as shown then.
function switchView([entry, title]) {
  const button = [...document.querySelectorAll('.nav-item')].find((b) => b.textContent.trim() === entry);
  const start = performance.now();
  button.click();
  return new Promise((resolve) => {
    const check = () => {
      const shown = [...document.querySelectorAll('.page-card-title')].some((h) => h.textContent.startsWith(title));
      if (shown || performance.now() - start > 10_000) requestAnimationFrame(() => resolve(performance.now() - start));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

const radarCount = (page) =>
  page.evaluate(() => Number(/Tokens Radar \((\d+)\)/.exec(document.querySelector('.page-card-title')?.textContent ?? '')?.[1] ?? -1));

async function heapMb(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize / 1e6;
}

const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
};

// ---- one run -----------------------------------------------------------------

async function run(tokens, heapMinutes) {
  const work = mkdtempSync(path.join(tmpdir(), 'quorvel-bench-'));
  const measureMs = Math.max(60_000, heapMinutes * 60_000);
  const script = path.join(work, 'session.jsonl');
  const sent = await writeSession(script, tokens, (FILL_TIMEOUT_MS + measureMs) / 1000 + TRADE_MARGIN_S);
  const stream = await startStream(script);
  const dataDir = path.join(work, 'data');
  mkdirSync(dataDir, { mode: 0o700 });
  const backEnd = await serveBackEnd(dataDir, stream);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    if (options.page === 'tree') await serveTreeBundles(context, backEnd.url);
    await context.addInitScript(pageProbes);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await page.goto(backEnd.url);
    await page.locator('.page-card-title', { hasText: 'Tokens Radar (' }).waitFor({ timeout: 120_000 });
    const filling = Date.now();
    let shown = await radarCount(page);
    while (shown < tokens * 0.98) {
      if (Date.now() - filling > FILL_TIMEOUT_MS) {
        throw new Error(`${tokens} tokens: the radar shows ${shown} of ${sent} mints after ${FILL_TIMEOUT_MS / 1000} s`);
      }
      await page.waitForTimeout(1_000);
      shown = await radarCount(page);
    }
    const filled = (Date.now() - filling) / 1000;
    await page.evaluate(() => window.__bench.reset());
    const switches = [];
    const heap = [];
    let cards = 0;
    const started = Date.now();
    let nextHeap = 60_000;
    let updates = 0;
    let updatedAt = started;
    while (Date.now() - started < measureMs) {
      await page.waitForTimeout(SWITCH_EVERY_MS);
      switches.push(await page.evaluate(switchView, ['Trading', 'Trading Panel']));
      await page.waitForTimeout(500);
      switches.push(await page.evaluate(switchView, ['Tokens Radar', 'Tokens Radar']));
      await page.waitForTimeout(500);
      cards = Math.max(cards, await page.locator('.radar-row').count());
      const seen = await page.evaluate(() => window.__bench.updates);
      if (seen > updates) [updates, updatedAt] = [seen, Date.now()];
      if (Date.now() - updatedAt >= 60_000) throw new Error(`${tokens} tokens: no radar update reached the page for a minute`);
      if (stream.played) throw new Error(`${tokens} tokens: the session's trades ended before the measured time`);
      const elapsed = Date.now() - started;
      if (elapsed >= nextHeap) {
        heap.push({ minutes: Math.round(elapsed / 60_000), mb: await heapMb(cdp) });
        nextHeap += heapMinutes > 1 ? (heapMinutes - 1) * 60_000 : Infinity;
      }
    }
    await page.waitForTimeout(1_000);
    const seconds = (Date.now() - started) / 1000;
    const probes = await page.evaluate(() => {
      const { latencies, unseen, updates, byMinute, trades, firstTrade, lastTrade, longest } = window.__bench;
      return { latencies, unseen, updates, byMinute, trades, firstTrade, lastTrade, longest };
    });
    const quiet = Array.from({ length: Math.floor(seconds / 60) }, (_, m) => m).filter((m) => !probes.byMinute[m]);
    if (quiet.length > 0) throw new Error(`${tokens} tokens: no radar update reached the page in measured minute ${quiet[0] + 1}`);
    await browser.close();
    await stopChild(backEnd.child);
    return { tokens, sent, shown, filled, seconds, switches, heap, probes, cards, orphans: orphansLogged(dataDir) };
  } finally {
    await browser.close();
    await stopChild(backEnd.child);
    await stopChild(stream.child, true);
    rmSync(work, { recursive: true, force: true });
  }
}

// The cached tokens the live updates took for orphans, by the back end's log.
function orphansLogged(dataDir) {
  const log = path.join(dataDir, 'quorvel.log');
  if (!existsSync(log)) return NaN;
  const found = readFileSync(log, 'utf8').matchAll(/\[CACHE-CLEANUP\] Found (\d+) orphaned cache entries/g);
  return [...found].reduce((sum, [, count]) => sum + Number(count), 0);
}

function report(result) {
  const { tokens, sent, shown, filled, seconds, switches, heap, probes, cards, orphans } = result;
  const ms = (value) => `${value.toFixed(0)} ms`;
  const line = (name, value, aim) => console.log(`  ${name.padEnd(44)} ${value.padStart(14)}   aim: ${aim}`);
  const perSecond = (count) => (count / seconds).toFixed(0);
  const reached = probes.lastTrade === null ? 0 : probes.lastTrade - probes.firstTrade + 1;
  console.log(`\n${tokens} tokens: ${sent} distinct mints sent, ${shown} on the radar after ${filled.toFixed(0)} s; ` +
    `${seconds.toFixed(0)} s measured, trades paced at ${TRADES_PER_SECOND}/s`);
  console.log(`  trades stored and reported to the page: ${perSecond(probes.trades)}/s ` +
    `(the stream got through ${perSecond(reached)}/s); radar updates reaching the page: ${perSecond(probes.updates)}/s`);
  line('view switch p99 (of ' + switches.length + ')', ms(quantile(switches, 0.99)), 'p99 < 200 ms');
  line('view switch worst', ms(Math.max(...switches)), '< 500 ms');
  line(`trade to card p99 (of ${probes.latencies.length}, ${probes.unseen} unseen)`, ms(quantile(probes.latencies, 0.99)), 'p99 < 250 ms');
  line('longest main-thread task', ms(probes.longest), '< 100 ms');
  for (const { minutes, mb } of heap) line(`JS heap after ${minutes} min (after GC)`, `${mb.toFixed(1)} MB`, '< 150 MB');
  if (heap.length > 1) {
    const growth = ((heap[heap.length - 1].mb / heap[0].mb - 1) * 100).toFixed(1);
    line(`heap growth ${heap[0].minutes} -> ${heap[heap.length - 1].minutes} min`, `${growth} %`, '<= 10 %');
  }
  line('radar cards in the DOM (most seen)', String(cards), tokens >= 10_000 ? '< 100' : '-');
  line('cached tokens taken for orphans (log)', String(orphans), '0');
}

if (!existsSync(BINARY) || !existsSync(STREAM_BIN)) {
  console.error(`needs ${BINARY} and ${STREAM_BIN} (QUORVEL_BIN, QUORVEL_FAKE_STREAM_BIN)`);
  process.exit(2);
}
if (options.page === 'tree') {
  const { build } = await import('vite');
  await build({ root: FRONTEND, logLevel: 'warn' });
}
const counts = options.tokens.split(',').map(Number);
const largest = Math.max(...counts);
console.log(`radar page benchmark: ${options.page} page, ${BINARY}, trades at ${TRADES_PER_SECOND}/s`);
try {
  for (const tokens of counts) report(await run(tokens, tokens === largest ? Number(options.minutes) : 1));
} catch (error) {
  console.error(`\nradar page benchmark failed, no figures: ${error.message}`);
  process.exit(1);
}
