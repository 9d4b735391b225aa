// The pages as the real back end serves them: `quorvel --serve` on a fresh
// data folder, and the programs around the fakes that stand in for the
// outside services it reaches.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, expect } from 'vitest';
import { WebSocket } from 'ws';
import { launchBrowser } from './browser';
import closedServices from './closedServices.json' with { type: 'json' };

const BUILD = (relative: string) => fileURLToPath(new URL(`../../../build/${relative}`, import.meta.url));
export const BINARY = process.env.QUORVEL_BIN ?? BUILD('release/quorvel');
export const STREAM_SESSION_BIN = process.env.QUORVEL_FAKE_STREAM_BIN ?? BUILD('test/tests/fake_stream_session');
export const SESSION_SMALL = fileURLToPath(new URL('../../../tests/fixtures/stream/session_small.jsonl', import.meta.url));

// Endpoints at a closed loopback port, so that nothing the back end starts
// reaches the internet. Without DATABASE_URL the machine still counts as new.
export const CLOSED_ENDPOINTS: Record<string, string> = closedServices.settings;

function executableProblem(file: string, build: string): string | null {
  if (!existsSync(file)) return `${file} is missing: build it with ${build}`;
  try {
    accessSync(file, constants.X_OK);
  } catch {
    return `${file} is not executable`;
  }
  return null;
}

// Why the page tests against the real back end cannot run here, or null.
export function unrunnableReason(needsStreamSession = false): string | null {
  return (
    executableProblem(BINARY, 'scripts/build.sh release') ??
    (needsStreamSession ? executableProblem(STREAM_SESSION_BIN, 'scripts/build.sh test') : null)
  );
}

// A new data folder whose settings.conf holds the settings made for it.
export function freshDataDir(settingsFor: (dataDir: string) => Record<string, string>): string {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'quorvel-page-'));
  const lines = Object.entries(settingsFor(dataDir)).map(([key, value]) => `${key}=${value}\n`);
  writeFileSync(path.join(dataDir, 'settings.conf'), lines.join(''), { mode: 0o600 });
  return dataDir;
}

export function removeDataDir(dataDir: string | undefined): void {
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}

// The lines a child writes, one at a time; a child that ends first rejects the wait.
function lineReader(child: ChildProcess, name: string): () => Promise<string> {
  const lines: string[] = [];
  const waiting: { resolve(line: string): void; reject(error: Error): void }[] = [];
  let ended: Error | null = null;
  const end = (error: Error) => {
    ended = error;
    for (const waiter of waiting.splice(0)) waiter.reject(error);
  };
  child.on('error', end);
  child.on('exit', (code, signal) => end(new Error(`${name} ended: ${code ?? signal}`)));
  createInterface({ input: child.stdout! }).on('line', (line) => {
    const waiter = waiting.shift();
    if (waiter) waiter.resolve(line);
    else lines.push(line);
  });
  return () => {
    const line = lines.shift();
    if (line !== undefined) return Promise.resolve(line);
    if (ended) return Promise.reject(ended);
    return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
  };
}

export interface Served {
  process: ChildProcess;
  url: string;
}

// Starts the binary and resolves with the address of its first output line.
export async function serve(dataDir: string): Promise<Served> {
  const child = spawn(BINARY, ['--serve', '--port', '0'], {
    env: {
      QUORVEL_DATA_DIR: dataDir,
      HOME: dataDir,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      // The SOL price stream, time sources, the internet check and the Bot API
      // go to closed loopback ports, never to the outside.
      ...closedServices.environment,
      // A sanitizer build given as QUORVEL_BIN keeps the options of the test run.
      ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}),
      ...(process.env.UBSAN_OPTIONS ? { UBSAN_OPTIONS: process.env.UBSAN_OPTIONS } : {}),
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await lineReader(child, 'quorvel')();
  const match = /^Quorvel UI: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  return { process: child, url: match[1] };
}

// One bridge call as a page of the served back end makes it, for what a walk
// sets up without showing it; resolves with the answer's `ok`, rejects with its `err`.
export async function callBackEnd(served: Served, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const page = new URL(served.url);
  const socket = new WebSocket(`ws://${page.host}/ipc?token=${page.searchParams.get('token')}`, { origin: page.origin });
  try {
    await new Promise((resolve, reject) => socket.once('open', resolve).once('error', reject));
    const answer = new Promise<Record<string, unknown>>((resolve, reject) => {
      socket.on('message', (data) => {
        const frame = parseFrame(data as Buffer);
        if (frame?.id === 1) resolve(frame);
      });
      socket.once('close', () => reject(new Error(`the bridge closed before answering ${cmd}`)));
    });
    socket.send(JSON.stringify({ id: 1, cmd, args }));
    const frame = await answer;
    if ('err' in frame) throw new Error(`${cmd} refused: ${JSON.stringify(frame.err)}`);
    return frame.ok;
  } finally {
    socket.close();
  }
}

export async function stop(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null) return child.exitCode;
  const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
  child.kill('SIGTERM');
  return exited;
}

export interface StreamSession {
  process: ChildProcess;
  // The token stream's address and the IPFS gateway's, as settings take them.
  streamUrl: string;
  ipfsGateway: string;
  // Resolves once the first client has been sent the whole session.
  played: Promise<void>;
}

// A copy of a recorded session whose times start now, so the tokens are as
// young as the run. The back end keeps on its radar only tokens traded within
// its last day, and drops the others from its cache and database at its next
// pass, seconds after the radar starts; its cleanups leave tokens alone for
// their first minutes.
export function freshSession(script: string, dir: string, now = Date.now()): string {
  const steps = readFileSync(script, 'utf8').split('\n').filter((line) => line.trim() !== '').map((line) => JSON.parse(line));
  const toMs = (time: number) => (time < 1e12 ? time * 1000 : time);
  const first = Math.min(...steps.flatMap((step) => (typeof step.message?.timestamp === 'number' ? [toMs(step.message.timestamp)] : [])));
  const moved = steps.map((step) => {
    const time = step.message?.timestamp;
    if (typeof time !== 'number') return step;
    const shifted = toMs(time) - first + now;
    return { ...step, message: { ...step.message, timestamp: time < 1e12 ? Math.floor(shifted / 1000) : shifted } };
  });
  const file = path.join(dir, path.basename(script));
  writeFileSync(file, moved.map((step) => JSON.stringify(step)).join('\n') + '\n');
  return file;
}

// Plays a recorded stream session to whichever client connects; it ends when its input closes.
export async function startStreamSession(script = SESSION_SMALL): Promise<StreamSession> {
  const child = spawn(STREAM_SESSION_BIN, [script], { stdio: ['pipe', 'pipe', 'inherit'] });
  const nextLine = lineReader(child, 'fake_stream_session');
  const [stream, ipfs] = [await nextLine(), await nextLine()];
  const streamUrl = /^STREAM (ws:\/\/\S+)$/.exec(stream)?.[1];
  const ipfsGateway = /^IPFS (http:\/\/\S+)$/.exec(ipfs)?.[1];
  if (!streamUrl || !ipfsGateway) throw new Error(`unexpected output: ${stream} / ${ipfs}`);
  const played = nextLine().then((line) => {
    if (line !== 'PLAYED') throw new Error(`unexpected output: ${line}`);
  });
  // Read only by tests that wait for it.
  played.catch(() => undefined);
  return { process: child, streamUrl, ipfsGateway, played };
}

export async function stopStreamSession(session: StreamSession | undefined): Promise<void> {
  if (!session || session.process.exitCode !== null) return;
  const exited = new Promise<void>((resolve) => session.process.once('exit', () => resolve()));
  session.process.stdin!.end();
  await exited;
}

export interface BridgeCall {
  cmd: string;
  args: unknown;
  // The answer frame: `ok` with the result, or `err` with the refusal.
  answer: { ok?: unknown; err?: unknown };
}

type CallTest = (call: BridgeCall) => boolean;

function parseFrame(payload: string | Buffer): Record<string, unknown> | null {
  try {
    const frame: unknown = JSON.parse(payload.toString());
    return typeof frame === 'object' && frame !== null ? (frame as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// Watches the page's bridge socket from before it opens. The function it
// gives resolves with the first answered call that passes the test, whenever
// it was answered.
export function recordBridgeCalls(page: Page): (test: CallTest) => Promise<BridgeCall> {
  const answered: BridgeCall[] = [];
  const waiting: { test: CallTest; resolve(call: BridgeCall): void }[] = [];
  page.on('websocket', (socket) => {
    const sent = new Map<number, { cmd: string; args: unknown }>();
    socket.on('framesent', ({ payload }) => {
      const frame = parseFrame(payload);
      if (typeof frame?.id === 'number' && typeof frame.cmd === 'string') {
        sent.set(frame.id, { cmd: frame.cmd, args: frame.args });
      }
    });
    socket.on('framereceived', ({ payload }) => {
      const frame = parseFrame(payload);
      const request = typeof frame?.id === 'number' ? sent.get(frame.id) : undefined;
      if (!frame || !request) return;
      sent.delete(frame.id as number);
      const call = { ...request, answer: frame };
      answered.push(call);
      for (let i = waiting.length - 1; i >= 0; i--) {
        if (waiting[i].test(call)) waiting.splice(i, 1)[0].resolve(call);
      }
    });
  });
  return (test) => {
    const call = answered.find(test);
    return call ? Promise.resolve(call) : new Promise((resolve) => waiting.push({ test, resolve }));
  };
}

// The rows a query reads from a database the back end keeps, through the sqlite3 program.
export function queryDatabase(dbPath: string, sql: string): Record<string, unknown>[] {
  const out = execFileSync('sqlite3', ['-json', dbPath, sql], { encoding: 'utf8' });
  return out.trim() === '' ? [] : (JSON.parse(out) as Record<string, unknown>[]);
}

export interface ServedWalk {
  browser: Browser;
  dataDir: string;
  dbPath: string;
  served: Served;
  session: StreamSession | undefined;
}

// One back end for the walks of a describe block: the recorded stream session
// first when asked, a fresh data folder with the settings `settingsFor` gives,
// the served binary and a browser. All of it goes after the walks, and the
// binary must have exited cleanly.
export function useServedBackend(
  settingsFor: (dataDir: string, session: StreamSession | undefined) => Record<string, string>,
  { streamSession = false } = {},
): () => ServedWalk {
  const walk = {} as ServedWalk;
  let scriptDir: string | undefined;
  beforeAll(async () => {
    if (streamSession) {
      scriptDir = mkdtempSync(path.join(tmpdir(), 'quorvel-session-'));
      walk.session = await startStreamSession(freshSession(SESSION_SMALL, scriptDir));
    }
    walk.dataDir = freshDataDir((dir) => settingsFor(dir, walk.session));
    walk.dbPath = path.join(walk.dataDir, 'quorvel.db');
    walk.served = await serve(walk.dataDir);
    walk.browser = await launchBrowser();
  });
  // A failed walk shows what the back end was doing: its data folder goes with the suite.
  beforeEach(({ onTestFailed }) => onTestFailed(() => console.error(backendLogTail(walk.dataDir))));
  afterAll(async () => {
    await walk.browser?.close();
    const code = walk.served ? await stop(walk.served.process) : 0;
    await stopStreamSession(walk.session);
    removeDataDir(walk.dataDir);
    removeDataDir(scriptDir);
    expect(code).toBe(0);
  });
  return () => walk;
}

function backendLogTail(dataDir: string | undefined, lines = 80): string {
  const log = dataDir ? path.join(dataDir, 'quorvel.log') : '';
  if (!log || !existsSync(log)) return 'no back-end log';
  return `==== last lines of ${log}\n${readFileSync(log, 'utf8').split('\n').slice(-lines).join('\n')}`;
}

// A machine set up before, whose stream and gateway are the recorded session's.
export function streamSessionSettings(dataDir: string, session: StreamSession | undefined): Record<string, string> {
  return {
    ...CLOSED_ENDPOINTS,
    DATABASE_URL: `sqlite:${path.join(dataDir, 'quorvel.db')}`,
    WEBSOCKET_URL: session!.streamUrl,
    IPFS_GATEWAYS: session!.ipfsGateway,
  };
}
