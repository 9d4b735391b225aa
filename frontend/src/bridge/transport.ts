// The page's one connection to the back end: command calls answered once,
// and the events that the back end pushes to every page.

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void;

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten>;
  close(): void;
}

export interface SocketLike {
  readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  send(data: string): void;
  close(): void;
}

export type SocketFactory = (url: string) => SocketLike;

export interface BridgeOptions {
  openSocket?: SocketFactory;
  // Waits before the next connection attempt: doubles from the first value up to the second.
  reconnectDelayMs?: [number, number];
}

export const CONNECTION_LOST = 'Connection to the back end was lost';

const OPEN = 1;
const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
  sent: boolean;
  frame: string;
}

export function createBridge(url: string, options: BridgeOptions = {}): Bridge {
  const openSocket: SocketFactory =
    options.openSocket ?? ((target) => new WebSocket(target) as unknown as SocketLike);
  const [firstDelay, maxDelay] = options.reconnectDelayMs ?? [250, 5000];

  const pending = new Map<number, PendingCall>();
  const handlers = new Map<string, Set<EventHandler>>();
  let nextId = 1;
  let socket: SocketLike | null = null;
  let delay = firstDelay;
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  let closed = false;

  function connect(): void {
    if (closed || socket) return;
    const ws = openSocket(url);
    socket = ws;
    ws.onopen = () => {
      delay = firstDelay;
      for (const call of pending.values()) {
        if (!call.sent) {
          call.sent = true;
          ws.send(call.frame);
        }
      }
    };
    ws.onmessage = (message) => {
      if (typeof message.data === 'string') receive(message.data);
    };
    ws.onerror = () => ws.close();
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      // Answers to calls already sent cannot arrive on a new connection;
      // calls not yet sent wait for it.
      for (const [id, call] of pending) {
        if (call.sent) {
          pending.delete(id);
          call.reject(CONNECTION_LOST);
        }
      }
      scheduleReconnect();
    };
  }

  function scheduleReconnect(): void {
    if (closed || reconnectTimer) return;
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      connect();
    }, delay);
    delay = Math.min(delay * 2, maxDelay);
  }

  function receive(text: string): void {
    let frame: unknown;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof frame !== 'object' || frame === null) return;
    const record = frame as Record<string, unknown>;
    if (typeof record.id === 'number') {
      const call = pending.get(record.id);
      if (!call) return;
      pending.delete(record.id);
      if ('err' in record) call.reject(record.err);
      else call.resolve(record.ok);
    } else if (typeof record.event === 'string') {
      dispatch(record.event, record.payload);
    }
    // Window control frames concern native windows; a page in a browser has none to act on.
  }

  function dispatch(event: string, payload: unknown): void {
    const set = handlers.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(`Error in handler of ${event}:`, error);
      }
    }
  }

  return {
    invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        if (closed) {
          reject(CONNECTION_LOST);
          return;
        }
        const id = nextId++;
        const frame = JSON.stringify({ id, cmd, args });
        const call: PendingCall = { resolve: resolve as (v: unknown) => void, reject, sent: false, frame };
        pending.set(id, call);
        connect();
        if (socket && socket.readyState === OPEN) {
          call.sent = true;
          socket.send(frame);
        }
      });
    },

    listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
      if (!EVENT_NAME.test(event)) {
        return Promise.reject(`Invalid event name: ${JSON.stringify(event)}`);
      }
      let set = handlers.get(event);
      if (!set) {
        set = new Set();
        handlers.set(event, set);
      }
      // A wrapper per subscription, so the same handler may be subscribed twice
      // and each unlisten removes only its own.
      const entry: EventHandler = (e) => handler(e as BridgeEvent<T>);
      set.add(entry);
      connect();
      return Promise.resolve(() => {
        set.delete(entry);
      });
    },

    close(): void {
      closed = true;
      if (reconnectTimer) clearTimeout(reconnectTimer);
      reconnectTimer = null;
      const ws = socket;
      socket = null;
      ws?.close();
      for (const call of pending.values()) call.reject(CONNECTION_LOST);
      pending.clear();
    },
  };
}
