import { bridgeUrl, takePageToken } from './pageUrl';
import { createBridge, type Bridge, type EventHandler, type Unlisten } from './transport';

export type { BridgeEvent, EventHandler, Unlisten } from './transport';

let pageToken: string | null = null;
let pageBridge: Bridge | null = null;

// The page's entry calls it first, so that the token leaves the address
// before any view shows; the bridge asks it again for the same token.
export function takeToken(): string {
  pageToken ??= takePageToken(window.location, window.history, window.sessionStorage);
  return pageToken;
}

function bridge(): Bridge {
  pageBridge ??= createBridge(bridgeUrl(window.location, takeToken()));
  return pageBridge;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return bridge().listen<T>(event, handler);
}
