import { describe, expect, it } from 'vitest';
import { answerStartup, usePageSessions } from './browser';

const current = usePageSessions(async ({ bridge, page }) => {
  answerStartup(bridge, false);
  await page.goto(bridge.url);
  await page.locator('.sidebar').waitFor();
});

const activeTitle = () => current().page.locator('.page-card-title').textContent();
const activeItem = () => current().page.locator('.nav-item.active .nav-item-text').textContent();

describe('sidebar', () => {
  it('lists the seven views in order with their tooltips', async () => {
    const items = await current().page.locator('.sidebar .nav-item').evaluateAll((buttons) =>
      buttons.map((b) => [b.textContent, b.getAttribute('title'), b.getAttribute('aria-label')]),
    );
    const expected = [
      ['Tokens Radar', 'Real-time token discovery and tracking'],
      ['Live Charts', 'Real-time token analysis and live charts'],
      ['Analytics', 'Trading performance analysis and insights'],
      ['AI Advisor', 'AI-powered trading analysis and recommendations'],
      ['Backtesting', 'Test strategy parameters and analyze historical performance'],
      ['Trading', 'Execute trades and manage positions'],
      ['Settings', 'Configure application preferences'],
    ];
    expect(items).toEqual(expected.map(([text, tooltip]) => [text, tooltip, tooltip]));
  });

  it('shows one view at a time, the chosen item marked', async () => {
    const { page } = current();
    expect(await activeItem()).toBe('Tokens Radar');
    for (const [tooltip, title, item = title] of [
      ['Trading performance analysis and insights', 'Trading Analytics', 'Analytics'],
      ['Configure application preferences', 'Settings'],
      ['Configure application preferences', 'Settings'],
      ['Real-time token analysis and live charts', 'Token Analysis', 'Live Charts'],
    ]) {
      await page.getByRole('button', { name: tooltip }).click();
      await expect.poll(activeTitle).toBe(title);
      expect(await activeItem()).toBe(item);
      expect(await page.locator('.page-card').count()).toBe(1);
    }
    const active = page.locator('.nav-item.active');
    await expect.poll(() => active.evaluate((b) => getComputedStyle(b).color)).toBe('rgb(0, 255, 136)');
  });

  it('shows the database counts of database-stats-update', async () => {
    const { bridge, page } = current();
    bridge.emit('database-stats-update', { tokens: 15_300, transactions: 1_234_567, timestamp: 1_700_000_000_000 });
    await page.locator('[title="Unique tokens tracked"]').filter({ hasText: '15.3K' }).waitFor();
    await page.locator('[title="Total transactions processed"]').filter({ hasText: '1.2M' }).waitFor();
    await page.locator('[title="Connected to real-time data feeds: ws://127.0.0.1:9000"]').filter({ hasText: 'Live Data' }).waitFor();
  });

  it('says which stream it follows, and when the stream or the back end is not there', async () => {
    const { bridge, page } = current();
    const pill = page.locator('.sidebar-data-pill');
    const empty = page.locator('.radar-empty');
    const settings = '/home/trader/.local/share/Quorvel/settings.conf';
    const status = (configured: boolean, connected: boolean) => ({
      configured,
      connected,
      address: configured ? 'wss://stream.example:8443' : '',
      setting: 'WEBSOCKET_URL',
      settings_file: settings,
    });
    for (const [answer, label, tooltip, heading, detail] of [
      [status(true, false), 'Stream Disconnected', `Not connected to wss://stream.example:8443 (WEBSOCKET_URL in ${settings}); retrying`,
        'Token stream disconnected', `Cannot connect to wss://stream.example:8443 (WEBSOCKET_URL in ${settings}). Retrying...`],
      [status(false, false), 'No Token Stream', `WEBSOCKET_URL is empty: set it in ${settings}`,
        'No token stream configured', `WEBSOCKET_URL is empty. Set the token stream's WebSocket address in ${settings} and restart Quorvel.`],
      // A back end that no longer answers.
      [new Promise(() => {}), 'Back End Unreachable', 'The page cannot reach the Quorvel back end; retrying',
        'Back end unreachable', 'The page cannot reach the Quorvel back end. Retrying...'],
      [status(true, true), 'Live Data', 'Connected to real-time data feeds: wss://stream.example:8443',
        'No tokens detected', 'Waiting for token data...'],
    ] as const) {
      bridge.answer('get_stream_status', () => answer);
      await expect.poll(() => pill.textContent(), { timeout: 20_000 }).toBe(label);
      expect(await pill.getAttribute('title')).toBe(tooltip);
      expect(await empty.locator('h3').textContent()).toBe(heading);
      expect(await empty.locator('p').textContent()).toBe(detail);
    }
  });

  it('follows the events again after the bridge connection drops', async () => {
    const { bridge, page } = current();
    bridge.dropConnections();
    await bridge.waitForConnections();
    bridge.emit('database-stats-update', { tokens: 2_500, transactions: 999 });
    await page.locator('[title="Unique tokens tracked"]').filter({ hasText: '2.5K' }).waitFor();
    await page.locator('[title="Total transactions processed"]').filter({ hasText: '999' }).waitFor();
  });

  it('goes back to the initialization screen on global-cache-reset and returns on cache-init-complete', async () => {
    const { bridge, page } = current();
    bridge.emit('global-cache-reset', {});
    await page.getByRole('heading', { name: 'Loading Database' }).waitFor();
    bridge.emit('cache-init-complete', { successfully_loaded: 4, top_score: 12.34 });
    await page.locator('.sidebar').waitFor();
  });
});

describe('navigation requests', () => {
  async function request(detail: unknown): Promise<void> {
    await current().page.evaluate(
      (d) => window.dispatchEvent(new CustomEvent('quorvel:navigation:request', { detail: d })),
      detail,
    );
  }

  it.each([
    { detail: { view: 'analysis', mint: 'So11111111111111111111111111111111111111112' }, title: 'Token Analysis' },
    { detail: { view: 'trading', mint: 'So11111111111111111111111111111111111111112' }, title: 'Trading Panel' },
    { detail: { view: 'analysis' }, title: 'Tokens Radar (0)' },
    { detail: { view: 'settings', mint: 'x' }, title: 'Tokens Radar (0)' },
  ])('$detail.view with mint $detail.mint opens $title', async ({ detail, title }) => {
    await request(detail);
    await expect.poll(activeTitle).toBe(title);
  });

  it('opens Settings on navigate-to-settings', async () => {
    await current().page.evaluate(() => window.dispatchEvent(new CustomEvent('navigate-to-settings', { detail: { section: 'wallet' } })));
    await expect.poll(activeItem).toBe('Settings');
  });
});

describe('page', () => {
  it('writes only errors to the console', async () => {
    const { page } = current();
    await page.evaluate(() => {
      console.log('log line');
      console.debug('debug line');
      console.info('info line');
      console.warn('warn line');
      console.error('error line');
    });
    await expect.poll(() => current().console.map((m) => m.text())).toContain('error line');
    expect(current().console.filter((m) => m.type() !== 'error').map((m) => m.text())).toEqual([]);
  });

  it('starts the periodic cleanup once and runs the full cleanup after the first cache refresh', async () => {
    const { bridge } = current();
    let failures = 1;
    bridge.answer('unified_cleanup', () => {
      if (failures-- > 0) throw 'Database pool not available';
      return { removed: 0 };
    });
    for (let i = 0; i < 3; i++) {
      bridge.emit('cache-refreshed', { action: 'cache_refreshed' });
      await bridge.waitForCalls('unified_cleanup', Math.min(i + 1, 2));
      await new Promise((r) => setTimeout(r, 100));
    }
    expect(bridge.callsOf('unified_cleanup').map((c) => c.args)).toEqual([
      { minScore: 25, maxPriceDrop: -30, maxInactiveMinutes: 1, minAgeMinutes: 2 },
      { minScore: 25, maxPriceDrop: -30, maxInactiveMinutes: 1, minAgeMinutes: 2 },
    ]);
    expect(bridge.callsOf('start_automatic_cleanup')).toHaveLength(1);
  });

  it('applies the shared look where rules meet', async () => {
    const looks = await current().page.evaluate(() => {
      const resolved = (token: string) => {
        const probe = document.createElement('span');
        probe.style.color = `var(${token})`;
        document.body.append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return colour;
      };
      const style = document.createElement('style');
      style.textContent = '.view-green { color: #22c55e; } .view-field { padding: 1px; min-width: 10px; }';
      document.head.append(style);
      const host = document.createElement('div');
      host.innerHTML =
        '<span class="positive view-green">+5%</span>' +
        '<input class="view-field"><input class="modern-input">' +
        '<span class="live-dot"></span>';
      document.body.append(host);
      const [positive, viewField, modernField, dot] = [...host.children] as HTMLElement[];
      const pulse = [...document.styleSheets]
        .flatMap((sheet) => [...sheet.cssRules])
        .filter((rule): rule is CSSKeyframesRule => rule instanceof CSSKeyframesRule && rule.name === 'pulse')
        .map((rule) => rule.cssText);
      return {
        textSecondary: resolved('--text-secondary'),
        borderColor: resolved('--border-color'),
        positive: getComputedStyle(positive).color,
        viewFieldPadding: getComputedStyle(viewField).padding,
        viewFieldMinWidth: getComputedStyle(viewField).minWidth,
        modernFieldEscapesBase: getComputedStyle(modernField).minWidth !== '150px',
        dotAnimation: getComputedStyle(dot).animationName,
        pulseScales: pulse.some((text) => text.includes('scale')),
      };
    });
    expect(looks).toEqual({
      textSecondary: 'rgb(184, 188, 200)',
      borderColor: 'rgba(255, 255, 255, 0.08)',
      positive: 'rgb(74, 222, 128)',
      viewFieldPadding: '12px 16px',
      viewFieldMinWidth: '150px',
      modernFieldEscapesBase: true,
      dotAnimation: 'pulse',
      pulseScales: false,
    });
  });
});
