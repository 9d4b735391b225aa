// Whether the page reaches the back end and the back end the token stream,
// asked every few seconds while something on the page shows it.
import { useSyncExternalStore } from 'react';
import { invoke } from '../bridge';
import { CONNECTION_LOST } from '../bridge/transport';

export type StreamState = 'checking' | 'live' | 'unconfigured' | 'down' | 'unreachable';

export interface StreamStatus {
  state: StreamState;
  // scheme://host[:port] of the stream, when settings.conf names one.
  address: string;
  setting: string;
  settingsFile: string;
}

export const STREAM_POLL_MS = 5_000;
// A call that waits this long has not reached the back end: the page's
// connection to it is down and retrying.
export const BACK_END_ANSWER_MS = 4_000;

const CHECKING: StreamStatus = { state: 'checking', address: '', setting: 'WEBSOCKET_URL', settingsFile: 'settings.conf' };

function text(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback;
}

export function streamStatusFrom(answer: unknown): StreamStatus {
  const record = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const state: StreamState = record.configured !== true ? 'unconfigured' : record.connected === true ? 'live' : 'down';
  return {
    state,
    address: text(record.address, ''),
    setting: text(record.setting, CHECKING.setting),
    settingsFile: text(record.settings_file, CHECKING.settingsFile),
  };
}

const LOST = Symbol('no answer');

function answerWithin<T>(call: Promise<T>, ms: number): Promise<T | typeof LOST> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => resolve(LOST), ms);
    call.then(
      (value) => (clearTimeout(timer), resolve(value)),
      (failure) => (clearTimeout(timer), reject(failure)),
    );
  });
}

// One poller for the page, running while it has readers.
let current = CHECKING;
const readers = new Set<() => void>();
let polling = false;

function publish(next: StreamStatus): void {
  if (next.state === current.state && next.address === current.address && next.settingsFile === current.settingsFile) return;
  current = next;
  readers.forEach((reader) => reader());
}

async function ask(): Promise<StreamStatus> {
  try {
    const answer = await answerWithin(invoke('get_stream_status'), BACK_END_ANSWER_MS);
    return answer === LOST ? { ...current, state: 'unreachable' } : streamStatusFrom(answer);
  } catch (failure) {
    // Any other refusal is an answer: the back end is there, its stream unknown.
    return failure === CONNECTION_LOST ? { ...current, state: 'unreachable' } : current;
  }
}

async function poll(): Promise<void> {
  polling = true;
  while (readers.size > 0) {
    publish(await ask());
    await new Promise((resolve) => setTimeout(resolve, STREAM_POLL_MS));
  }
  polling = false;
}

function subscribe(reader: () => void): () => void {
  readers.add(reader);
  if (!polling) void poll();
  return () => readers.delete(reader);
}

export function useStreamStatus(): StreamStatus {
  return useSyncExternalStore(subscribe, () => current);
}
