import { describe, expect, it, vi } from 'vitest';
import { failureText } from '../../src/bridge/errors';
import { bridgeUrl, takePageToken } from '../../src/bridge/pageUrl';
import { CLEANUP_CRITERIA, startStartupCleanup } from '../../src/frame/startupCleanup';
import { isWebAddress, openExternal, openExternalLink } from '../../src/shared/openExternal';
import { silenceConsole } from '../../src/silenceConsole';
import { fakeBridge } from './fakeBridge';

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('console', () => {
  it('keeps only error output', () => {
    const written: string[] = [];
    const target = {
      log: (t: string) => written.push(`log ${t}`),
      debug: (t: string) => written.push(`debug ${t}`),
      info: (t: string) => written.push(`info ${t}`),
      warn: (t: string) => written.push(`warn ${t}`),
      error: (t: string) => written.push(`error ${t}`),
    };
    silenceConsole(target);
    target.log('a');
    target.debug('b');
    target.info('c');
    target.warn('d');
    target.error('e');
    expect(written).toEqual(['error e']);
  });
});

describe('bridge address', () => {
  it.each([
    { page: { protocol: 'http:', host: '127.0.0.1:4711' }, token: 'abc', url: 'ws://127.0.0.1:4711/ipc?token=abc' },
    { page: { protocol: 'https:', host: 'app.local' }, token: 'a+b', url: 'wss://app.local/ipc?token=a%2Bb' },
    { page: { protocol: 'http:', host: '127.0.0.1:80' }, token: '', url: 'ws://127.0.0.1:80/ipc?token=' },
  ])('$url', ({ page, token, url }) => {
    expect(bridgeUrl(page, token)).toBe(url);
  });
});

describe('page token', () => {
  const page = (search: string, hash = '') => ({ protocol: 'http:', host: 'h:1', pathname: '/', search, hash });

  it.each([
    { name: 'alone', search: '?token=abc', hash: '', token: 'abc', address: '/' },
    { name: 'among others', search: '?x=1&token=a%2Bb&y=2', hash: '#top', token: 'a+b', address: '/?x=1&y=2#top' },
    { name: 'empty', search: '?token=', hash: '', token: '', address: '/' },
  ])('is taken out of an address that holds it $name', ({ search, hash, token, address }) => {
    const stored = new Map<string, string>();
    const storage = { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) };
    const history = { state: { kept: true }, replaceState: vi.fn() };
    expect(takePageToken(page(search, hash), history, storage)).toBe(token);
    expect(history.replaceState).toHaveBeenCalledWith({ kept: true }, '', address);
    // A reload of the cleaned address finds the token the tab kept.
    expect(takePageToken(page(new URL(address, 'http://h:1').search), history, storage)).toBe(token);
    expect(history.replaceState).toHaveBeenCalledTimes(1);
  });

  it('is empty for a tab that never had one', () => {
    const history = { state: null, replaceState: vi.fn() };
    expect(takePageToken(page(''), history, { getItem: () => null, setItem: vi.fn() })).toBe('');
    expect(history.replaceState).not.toHaveBeenCalled();
  });
});

describe('failure text', () => {
  it.each([
    ['plain text', 'Invalid database path', 'Invalid database path'],
    ['an error', new Error('boom'), 'boom'],
    ['an object with a message', { message: 'from record' }, 'from record'],
    ['anything else', 42, '42'],
  ])('of %s', (_name, failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});

describe('outside links', () => {
  it.each([
    ['https://example.org/page', true],
    ['http://example.org', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['mailto:me@example.org', false],
    ['data:text/html,<b>x</b>', false],
    ['not a url', false],
  ])('%s opens: %s', async (address, opens) => {
    expect(isWebAddress(address)).toBe(opens);
    fakeBridge.answer('open_url', () => null);
    await openExternal(address);
    expect(fakeBridge.callsOf('open_url')).toEqual(opens ? [{ cmd: 'open_url', args: { url: address } }] : []);
  });

  it.each([
    ['the back end serves the page to a browser', 'the page is in a browser, so nothing is opened on the serving machine', true],
    ['the shell fails', 'Failed to start xdg-open', false],
  ])('a shell link opens in a tab only when %s', async (_, failure, inTab) => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeBridge.answer('plugin:shell|open', () => {
      throw failure;
    });
    await openExternalLink('https://docs.example/');
    expect(open.mock.calls).toEqual(inTab ? [['https://docs.example/', '_blank', 'noopener,noreferrer']] : []);
    expect(error.mock.calls).toEqual(inTab ? [] : [['Failed to open external link:', failure]]);
    open.mockRestore();
    error.mockRestore();
  });
});

describe('start-up cleanup', () => {
  it('starts the periodic cleanup and runs one full cleanup after the first successful refresh', async () => {
    fakeBridge.answer('start_automatic_cleanup', () => 'started');
    fakeBridge.answer('unified_cleanup', () => ({ removed: 0 }));
    const stop = startStartupCleanup();
    await settle();
    expect(fakeBridge.callsOf('start_automatic_cleanup')).toHaveLength(1);
    fakeBridge.emit('cache-refreshed', { action: 'cache_refreshed' });
    await settle();
    fakeBridge.emit('cache-refreshed', { action: 'cache_refreshed' });
    await settle();
    expect(fakeBridge.callsOf('unified_cleanup')).toEqual([{ cmd: 'unified_cleanup', args: CLEANUP_CRITERIA }]);
    expect(CLEANUP_CRITERIA).toEqual({ minScore: 25, maxPriceDrop: -30, maxInactiveMinutes: 1, minAgeMinutes: 2 });
    expect(fakeBridge.listenerCount('cache-refreshed')).toBe(0);
    stop();
  });

  it('tries again on the next refresh after a failed cleanup', async () => {
    let failures = 1;
    fakeBridge.answer('start_automatic_cleanup', () => {
      throw 'already running';
    });
    fakeBridge.answer('unified_cleanup', () => {
      if (failures-- > 0) throw 'Database pool not available';
      return {};
    });
    const stop = startStartupCleanup();
    await settle();
    for (let i = 0; i < 3; i++) {
      fakeBridge.emit('cache-refreshed');
      await settle();
    }
    expect(fakeBridge.callsOf('unified_cleanup')).toHaveLength(2);
    expect(vi.mocked(console.error).mock.calls).toEqual([
      ['❌ [STARTUP] Failed to start periodic system:', 'already running'],
      ['❌ [TEST] Manual cleanup test failed:', 'Database pool not available'],
    ]);
    stop();
  });

  it('runs one cleanup for refreshes that come while one is running', async () => {
    let finish!: () => void;
    fakeBridge.answer('unified_cleanup', () => new Promise<void>((r) => (finish = r)));
    const stop = startStartupCleanup();
    await settle();
    fakeBridge.emit('cache-refreshed');
    fakeBridge.emit('cache-refreshed');
    await settle();
    finish();
    await settle();
    expect(fakeBridge.callsOf('unified_cleanup')).toHaveLength(1);
    stop();
  });

  it('writes a failed subscription to the console', async () => {
    fakeBridge.failingEvents.add('cache-refreshed');
    const stop = startStartupCleanup();
    await settle();
    expect(console.error).toHaveBeenCalledWith(
      '❌ [STARTUP] Failed to initialize cleanup system:',
      'cannot listen to cache-refreshed',
    );
    stop();
  });
});
