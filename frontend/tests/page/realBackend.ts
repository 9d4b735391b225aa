// The pages as the real back end serves them: `quorvel --serve` on a fresh
// data folder, and the programs around the fakes that stand in for the
// outside services it reaches.
import { spawn, type ChildProcess } from 'node:child_process';
import { accessSync, constants, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const BUILD = (relative: string) => fileURLToPath(new URL(`../../../build/${relative}`, import.meta.url));
export const BINARY = process.env.QUORVEL_BIN ?? BUILD('release/quorvel');
export const STREAM_SESSION_BIN = process.env.QUORVEL_FAKE_STREAM_BIN ?? BUILD('test/tests/fake_stream_session');
export const SESSION_SMALL = fileURLToPath(new URL('../../../tests/fixtures/stream/session_small.jsonl', import.meta.url));

// Endpoints at a closed loopback port, so that nothing the back end starts
// reaches the internet. Without DATABASE_URL the machine still counts as new.
export const CLOSED_ENDPOINTS: Record<string, string> = {
  WEBSOCKET_URL: 'ws://127.0.0.1:1',
  PUMPAPI_BASE_URL: 'http://127.0.0.1:1',
  SOLANA_RPC_URL: 'http://127.0.0.1:1',
  SOLANA_WS_URL: 'ws://127.0.0.1:1',
  JUPITER_API_URL: 'http://127.0.0.1:1/v6',
};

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
  const line = await lineReader(child, 'quorvel')();
  const match = /^Quorvel UI: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64})$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  return { process: child, url: match[1] };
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
