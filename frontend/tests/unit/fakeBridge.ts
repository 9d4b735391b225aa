// An in-memory bridge for component and store tests: commands answer from
// scripted handlers (unscripted ones never answer), events are pushed by the test.
import type { BridgeEvent, EventHandler, Unlisten } from '../../src/bridge';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class FakeBridge {
  calls: Call[] = [];
  private answers = new Map<string, Handler>();
  private listeners = new Map<string, Set<EventHandler>>();
  failingEvents = new Set<string>();

  reset(): void {
    this.calls = [];
    this.answers.clear();
    this.listeners.clear();
    this.failingEvents.clear();
  }

  answer(cmd: string, handler: Handler): void {
    this.answers.set(cmd, handler);
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  listenerCount(event?: string): number {
    if (event) return this.listeners.get(event)?.size ?? 0;
    return [...this.listeners.values()].reduce((n, set) => n + set.size, 0);
  }

  // Names with a listener, in the order of their first subscription.
  listenedEvents(): string[] {
    return [...this.listeners].filter(([, set]) => set.size > 0).map(([event]) => event);
  }

  emit(event: string, payload: unknown = null): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ event, payload } as BridgeEvent);
  }

  invoke = <T,>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    this.calls.push({ cmd, args });
    const handler = this.answers.get(cmd);
    if (!handler) return new Promise<T>(() => {});
    return Promise.resolve().then(() => handler(args) as T);
  };

  listen = <T,>(event: string, handler: EventHandler<T>): Promise<Unlisten> => {
    if (this.failingEvents.has(event)) return Promise.reject(`cannot listen to ${event}`);
    const set = this.listeners.get(event) ?? new Set<EventHandler>();
    this.listeners.set(event, set);
    const entry = handler as EventHandler;
    set.add(entry);
    return Promise.resolve(() => {
      set.delete(entry);
    });
  };
}

export const fakeBridge = new FakeBridge();
