import { createBridge, type Bridge, type EventHandler, type Unlisten } from './transport';

export type { BridgeEvent, EventHandler, Unlisten } from './transport';

// The server gives the page its token in the page's own address.
export function bridgeUrl(location: Pick<Location, 'protocol' | 'host' | 'search'>): string {
  const token = new URLSearchParams(location.search).get('token') ?? '';
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  return `${scheme}://${location.host}/ipc?token=${encodeURIComponent(token)}`;
}

let pageBridge: Bridge | null = null;

function bridge(): Bridge {
  pageBridge ??= createBridge(bridgeUrl(window.location));
  return pageBridge;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return bridge().listen<T>(event, handler);
}
