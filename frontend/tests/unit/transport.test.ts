// @vitest-environment node
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { CONNECTION_LOST, createBridge, type Bridge, type SocketLike } from '../../src/bridge/transport';
import { startMockBridge, type MockBridge } from '../mock-bridge/server';

let pages: string;
let server: MockBridge;
let bridge: Bridge;

const openSocket = (url: string) => new WebSocket(url) as unknown as SocketLike;

function bridgeTo(token = 'test-token'): Bridge {
  const url = `${server.origin.replace('http', 'ws')}/ipc?token=${token}`;
  return createBridge(url, { openSocket, reconnectDelayMs: [20, 40] });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

beforeAll(() => {
  pages = mkdtempSync(join(tmpdir(), 'quorvel-pages-'));
  writeFileSync(join(pages, 'index.html'), '<!doctype html><title>t</title>');
});

afterAll(() => rmSync(pages, { recursive: true, force: true }));

beforeEach(async () => {
  server = await startMockBridge({ distDir: pages });
  bridge = bridgeTo();
});

afterEach(async () => {
  bridge.close();
  await server.close();
});

describe('command calls', () => {
  it('send one request frame and resolve with the answer', async () => {
    server.answer('get_trades', (args) => ({ echoed: args }));
    await expect(bridge.invoke('get_trades', { limit: 5 })).resolves.toEqual({ echoed: { limit: 5 } });
    expect(server.calls).toEqual([{ id: 1, cmd: 'get_trades', args: { limit: 5 } }]);
  });

  it('send an empty argument object for commands without arguments', async () => {
    server.answer('check_setup_needed', () => true);
    await expect(bridge.invoke('check_setup_needed')).resolves.toBe(true);
    expect(server.calls[0].args).toEqual({});
  });

  it.each([
    { name: 'an error text', handler: () => { throw 'Invalid database path'; }, failure: 'Invalid database path' },
    { name: 'an unknown command', handler: null, failure: 'Command nothing_here not found' },
  ])('reject with $name', async ({ handler, failure }) => {
    if (handler) server.answer('nothing_here', handler);
    await expect(bridge.invoke('nothing_here')).rejects.toBe(failure);
  });

  it('resolve a null answer', async () => {
    server.answer('setup_application', () => null);
    await expect(bridge.invoke('setup_application', { config: {} })).resolves.toBeNull();
  });

  it('match answers to their calls when they come out of order', async () => {
    const slow = server.hold('slow');
    server.answer('fast', () => 'fast answer');
    const first = bridge.invoke('slow');
    const second = bridge.invoke('fast');
    await expect(second).resolves.toBe('fast answer');
    slow.resolve('slow answer');
    await expect(first).resolves.toBe('slow answer');
  });

  it('made before the socket opens wait for it', async () => {
    server.answer('a', () => 1);
    server.answer('b', () => 2);
    const answers = await Promise.all([bridge.invoke('a'), bridge.invoke('b')]);
    expect(answers).toEqual([1, 2]);
    expect(server.calls.map((c) => c.cmd)).toEqual(['a', 'b']);
  });
});

describe('events', () => {
  it('reach every handler of their name until it unlistens', async () => {
    const seen: unknown[] = [];
    const other: unknown[] = [];
    const stop = await bridge.listen('trade-closed', (e) => seen.push(e.payload));
    await bridge.listen('trade-update', (e) => other.push(e.event));
    await server.waitForConnections();
    server.emit('trade-closed', { id: 't1' });
    await sleep(50);
    stop();
    server.emit('trade-closed', { id: 't2' });
    server.emit('trade-update', {});
    await sleep(50);
    expect(seen).toEqual([{ id: 't1' }]);
    expect(other).toEqual(['trade-update']);
  });

  it('go on to the other handlers when one throws', async () => {
    const seen: string[] = [];
    await bridge.listen('x', () => {
      throw new Error('broken');
    });
    await bridge.listen('x', () => seen.push('second'));
    await server.waitForConnections();
    server.emit('x');
    await sleep(50);
    expect(seen).toEqual(['second']);
  });

  it('refuse a malformed event name', async () => {
    await expect(bridge.listen('bad name!', () => {})).rejects.toBe('Invalid event name: "bad name!"');
  });
});

describe('connection', () => {
  it('reconnects after a drop: a call in flight fails, later calls and events go through', async () => {
    server.hold('long');
    server.answer('ping', () => 'pong');
    const seen: unknown[] = [];
    await bridge.listen('database-stats-update', (e) => seen.push(e.payload));
    const inFlight = bridge.invoke('long');
    await server.waitForCalls('long');
    server.dropConnections();
    await expect(inFlight).rejects.toBe(CONNECTION_LOST);
    await expect(bridge.invoke('ping')).resolves.toBe('pong');
    server.emit('database-stats-update', { tokens: 1 });
    await sleep(50);
    expect(seen).toEqual([{ tokens: 1 }]);
  });

  it('keeps retrying while the server refuses it, and a call waits meanwhile', async () => {
    bridge.close();
    bridge = bridgeTo('wrong-token');
    let settled = false;
    bridge.invoke('ping').then(
      () => (settled = true),
      () => (settled = true),
    );
    await sleep(200);
    expect(settled).toBe(false);
    expect(server.calls).toHaveLength(0);
  });

  it('rejects calls once closed', async () => {
    bridge.close();
    await expect(bridge.invoke('ping')).rejects.toBe(CONNECTION_LOST);
  });
});
