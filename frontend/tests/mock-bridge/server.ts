// A stand-in for the back end's loopback server: serves the built pages and
// answers the bridge at /ipc with scripted commands, recording every call and
// pushing events on request. Listens on 127.0.0.1 only.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import type { AddressInfo } from 'node:net';
import { WebSocketServer, type WebSocket } from 'ws';

export interface RecordedCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface HeldCall {
  call: Promise<RecordedCall>;
  resolve(value?: unknown): void;
  reject(text: string): void;
}

export interface MockBridge {
  // The main window's address, with the run's token.
  readonly url: string;
  readonly origin: string;
  readonly calls: RecordedCall[];
  // Answers every call of `cmd` with the handler's result; a thrown error or text becomes the error frame.
  answer(cmd: string, handler: CommandHandler): void;
  // Holds the next call of `cmd` until the test resolves or rejects it.
  hold(cmd: string): HeldCall;
  callsOf(cmd: string): RecordedCall[];
  waitForCalls(cmd: string, count?: number, timeoutMs?: number): Promise<RecordedCall[]>;
  emit(event: string, payload?: unknown): void;
  waitForConnections(count?: number, timeoutMs?: number): Promise<void>;
  connectionCount(): number;
  dropConnections(): void;
  close(): Promise<void>;
}

export interface MockBridgeOptions {
  distDir: string;
  token?: string;
}

interface Arrival {
  call: RecordedCall;
  ws: WebSocket;
}

export const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === 'string' ? failure : JSON.stringify(failure);
}

async function until(check: () => boolean, timeoutMs: number, what: string): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

export async function startMockBridge({ distDir, token = 'test-token' }: MockBridgeOptions): Promise<MockBridge> {
  const root = resolve(distDir);
  const handlers = new Map<string, CommandHandler>();
  const held = new Map<string, ((arrival: Arrival) => void)[]>();
  const calls: RecordedCall[] = [];
  const sockets = new Set<WebSocket>();

  async function serveFile(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://127.0.0.1').pathname);
    let file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    // Paths that name no file show the index page, as the real server does.
    const found = await stat(file).then((s) => s.isFile(), () => false);
    if (!found) file = join(root, 'index.html');
    const body = await readFile(file);
    res.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(body);
  }

  const server = createServer((req, res) => {
    serveFile(req, res).catch(() => res.writeHead(500).end());
  });
  const wss = new WebSocketServer({ noServer: true });

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    if (url.pathname !== '/ipc' || url.searchParams.get('token') !== token) {
      // A client that drops the refused upgrade resets the socket: no fault of the server's.
      socket.on('error', () => socket.destroy());
      socket.end('HTTP/1.1 401 Unauthorized\r\n\r\n');
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => accept(ws));
  });

  function reply(ws: WebSocket, id: number, answer: { ok?: unknown; err?: string }): void {
    if (ws.readyState !== ws.OPEN) return;
    ws.send(JSON.stringify('err' in answer ? { id, err: answer.err } : { id, ok: answer.ok ?? null }));
  }

  function accept(ws: WebSocket): void {
    sockets.add(ws);
    ws.on('close', () => sockets.delete(ws));
    ws.on('message', (data) => {
      let frame: { id?: unknown; cmd?: unknown; args?: unknown };
      try {
        frame = JSON.parse(String(data));
      } catch {
        return;
      }
      if (typeof frame.id !== 'number' || typeof frame.cmd !== 'string') return;
      const call: RecordedCall = {
        id: frame.id,
        cmd: frame.cmd,
        args: (frame.args ?? {}) as Record<string, unknown>,
      };
      calls.push(call);
      const waiting = held.get(call.cmd)?.shift();
      if (waiting) {
        waiting({ call, ws });
        return;
      }
      const handler = handlers.get(call.cmd);
      if (!handler) {
        reply(ws, call.id, { err: `Command ${call.cmd} not found` });
        return;
      }
      Promise.resolve()
        .then(() => handler(call.args))
        .then(
          (ok) => reply(ws, call.id, { ok }),
          (failure) => reply(ws, call.id, { err: failureText(failure) }),
        );
    });
  }

  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address() as AddressInfo;
  const origin = `http://127.0.0.1:${port}`;

  return {
    url: `${origin}/?token=${encodeURIComponent(token)}`,
    origin,
    calls,
    answer(cmd, handler) {
      handlers.set(cmd, handler);
    },
    hold(cmd) {
      let arrived!: (arrival: Arrival) => void;
      const arrival = new Promise<Arrival>((r) => (arrived = r));
      held.set(cmd, [...(held.get(cmd) ?? []), arrived]);
      return {
        call: arrival.then(({ call }) => call),
        resolve: (value) => void arrival.then(({ call, ws }) => reply(ws, call.id, { ok: value })),
        reject: (text) => void arrival.then(({ call, ws }) => reply(ws, call.id, { err: text })),
      };
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
    async waitForCalls(cmd, count = 1, timeoutMs = 10_000) {
      await until(() => calls.filter((c) => c.cmd === cmd).length >= count, timeoutMs, `${count} call(s) of ${cmd}`);
      return calls.filter((c) => c.cmd === cmd);
    },
    emit(event, payload = null) {
      const frame = JSON.stringify({ event, payload });
      for (const ws of sockets) if (ws.readyState === ws.OPEN) ws.send(frame);
    },
    async waitForConnections(count = 1, timeoutMs = 10_000) {
      await until(() => sockets.size >= count, timeoutMs, `${count} bridge connection(s)`);
    },
    connectionCount: () => sockets.size,
    dropConnections() {
      for (const ws of sockets) ws.terminate();
      sockets.clear();
    },
    async close() {
      for (const ws of sockets) ws.terminate();
      wss.close();
      await new Promise<void>((done) => server.close(() => done()));
    },
  };
}
