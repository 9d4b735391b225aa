import { bridgeUrl } from './pageUrl';
import { createBridge, type Bridge, type EventHandler, type Unlisten } from './transport';

export type { BridgeEvent, EventHandler, Unlisten } from './transport';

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
