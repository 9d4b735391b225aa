import { describe, expect, it } from 'vitest';
import { answerStartup, fillWizard, screenshot, usePageSessions } from './browser';

// A 1x1 PNG, served for every logo address that the test lets load.
const LOGO = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const ROWS = [
  {
    mint: 'Dog0H8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump',
    symbol: 'DOG0',
    name: 'Doge 0',
    image: 'https://logos.example/dog0.png',
    comprehensive_score: 72.46,
    price_formatted: '$0.000000028',
    change24h_formatted: '+12.5%',
    age_formatted: '3m',
    market_cap_formatted: '$4.55K',
    tx_velocity_per_minute: 14.4,
    liquidity_usd: 4_700,
    holders: 37,
    top10: 41.27,
    dev_pct: 0.05,
    website: 'https://dog0.example',
    twitter: 'https://x.example/dog0',
  },
  {
    mint: 'Cat1BWq9pBxRYVXXQkD5YvVVuX2X2dDNvWgFz7Lpump',
    name: 'Catwifhat',
    image: 'https://logos.example/broken.png',
    comprehensive_score: 55,
    price_formatted: '$0',
    current_price: 0.00000123,
    price_change_total: -3.2,
    created_timestamp: 1_700_000_000,
    holders: 0,
    dev_pct: 4.25,
    telegram: 'https://t.example/cat1',
  },
];

const current = usePageSessions(async ({ bridge, page }) => {
  answerStartup(bridge, false);
  await page.route('https://logos.example/**', (route) =>
    route.request().url().endsWith('/broken.png')
      ? route.abort()
      : route.fulfill({ status: 200, contentType: 'image/png', body: LOGO }),
  );
});

async function openRadar(): Promise<void> {
  const { bridge, page } = current();
  await page.goto(bridge.url);
  await page.locator('.page-card-title', { hasText: 'Tokens Radar (0)' }).waitFor();
}

const START = new Date('2026-01-02T12:00:00Z');

const labels = () => current().page.locator('.radar-label').allTextContents();

describe('Tokens Radar view', () => {
  it('asks for the radar 500 ms after opening and not when left sooner', async () => {
    const { bridge, page } = current();
    // Page time stands still except when the test moves it.
    await page.clock.install({ time: START });
    // Later than the installed time however long installing took.
    await page.clock.pauseAt(START.getTime() + 60_000);
    await openRadar();
    expect(bridge.callsOf('set_dashboard_active_state').map((c) => c.args)).toEqual([{ active: true }]);
    await page.clock.runFor(400);
    await page.getByRole('button', { name: 'Configure application preferences' }).click();
    await page.getByRole('button', { name: 'Real-time token discovery and tracking' }).click();
    await page.clock.runFor(499);
    expect(bridge.callsOf('initialize_radar')).toEqual([]);
    await page.clock.runFor(1);
    await bridge.waitForCalls('initialize_radar');
    expect(bridge.callsOf('set_dashboard_active_state')).toHaveLength(2);
    await page.clock.runFor(2_000);
    expect(bridge.callsOf('initialize_radar')).toHaveLength(1);
  });

  it('shows a SOL price in SOL, and an age and rate that move on while the token does not trade', async () => {
    const { bridge, page } = current();
    await page.clock.install({ time: START });
    await page.clock.pauseAt(START.getTime() + 60_000);
    await openRadar();
    const now = START.getTime() + 60_000;
    // Two minutes old at its last trade, 60 trades so far; the texts are as the back end made them then.
    bridge.emit('cache-radar-sync', {
      tokens: [{
        mint: 'Quiet1WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump',
        symbol: 'QUIET',
        current_price: 0.0000000669,
        price_formatted: '0.00000006690 SOL',
        market_cap_formatted: '$8.4K',
        first_transaction: now - 2 * 60_000,
        last_transaction: now,
        transaction_count: 60,
        tx_velocity_per_minute: 30,
        age_formatted: '2m',
      }],
    });
    // Page time moves only as far as the radar takes to draw what came.
    await page.clock.runFor(1_000);
    const row = page.locator('.radar-row').first();
    const cell = (header: string) => row.locator('.radar-cell', { hasText: header }).locator('.radar-cell-value');
    await row.waitFor();
    expect(await row.locator('.radar-price').textContent()).toBe('0.0₇6690 SOL');
    expect(await row.textContent()).not.toContain('$0.0');
    expect(await row.locator('.radar-age').textContent()).toBe('2m');
    expect(await cell('TX/M').textContent()).toBe('30');

    await page.clock.runFor(3 * 60_000);
    await expect.poll(() => row.locator('.radar-age').textContent()).toBe('5m');
    expect(await cell('TX/M').textContent()).toBe('12');
  });

  it('lists the rows that the radar events bring, and follows single updates', async () => {
    const { bridge, page } = current();
    await openRadar();
    bridge.emit('cache-radar-sync', { tokens: ROWS, timestamp: 1_700_000_000_000 });
    await page.locator('.page-card-title', { hasText: 'Tokens Radar (2)' }).waitFor();
    expect(await labels()).toEqual(['DOG0', 'Catwif']);
    const first = page.locator('.radar-row').first();
    await expect.poll(() => first.locator('img.radar-logo').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(1);
    // The logo that cannot load gives way to the label's first letter.
    await page.locator('.radar-row').nth(1).locator('.radar-logo-placeholder', { hasText: 'C' }).waitFor();
    await screenshot(page, 'radar-list');

    bridge.emit('individual-token-update', { ...ROWS[1], comprehensive_score: 91, symbol: 'CAT1' });
    await expect.poll(labels).toEqual(['CAT1', 'DOG0']);
    await page.locator('.radar-row').first().locator('.radar-score', { hasText: '91.0' }).waitFor();
  });

  it('adds the rows of a cache update by mint, beside the rows it leaves out', async () => {
    const { bridge, page } = current();
    await openRadar();
    bridge.emit('cache-radar-sync', { tokens: [ROWS[1]] });
    await page.locator('.page-card-title', { hasText: 'Tokens Radar (1)' }).waitFor();
    bridge.emit('cache-tokens-updated', {
      action: 'tokens_updated',
      count: 1,
      source: 'token_cache_live_updates',
      timestamp: 1_700_000_000_000,
      tokens: [ROWS[0]],
      updated_count: 1,
      updated_mints: [ROWS[0].mint],
    });
    await page.locator('.page-card-title', { hasText: 'Tokens Radar (2)' }).waitFor();
    expect(await labels()).toEqual(['DOG0', 'Catwif']);
  });

  it('draws only the cards in view of 10,000 rows, and scrolls to the last one', async () => {
    const { bridge, page } = current();
    await openRadar();
    const tokens = Array.from({ length: 10_000 }, (_, i) => ({
      mint: `Mint${String(i).padStart(5, '0')}pump`,
      symbol: `T${i}`,
      comprehensive_score: 10_000 - i,
    }));
    bridge.emit('cache-radar-sync', { tokens });
    await page.locator('.page-card-title', { hasText: 'Tokens Radar (10000)' }).waitFor();
    await expect.poll(() => page.locator('.radar-row').count()).toBeGreaterThan(0);
    expect(await page.locator('.radar-row').count()).toBeLessThan(40);
    expect((await labels())[0]).toBe('T0');

    const card = (label: string) =>
      page.locator('.radar-row', { has: page.locator('.radar-label', { hasText: new RegExp(`^${label}$`) }) });
    await page.locator('.radar-list').evaluate((list) => list.scrollTo({ top: list.scrollHeight, behavior: 'instant' }));
    const last = card('T9999');
    await last.waitFor();
    expect(await last.isVisible()).toBe(true);
    expect(await page.locator('.radar-row').count()).toBeLessThan(40);

    // Tab goes on from a card through its buttons to the next card, and Enter opens the card in focus.
    await card('T9998').focus();
    const focusedCard = () =>
      page.evaluate(() => document.activeElement?.closest('.radar-row:focus')?.querySelector('.radar-label')?.textContent ?? null);
    let reached: string | null = null;
    for (let press = 0; press < 6 && reached === null; press++) {
      await page.keyboard.press('Tab');
      reached = await focusedCard();
    }
    expect(reached).toBe('T9999');
    // The card in focus stays drawn, and focused, while the list scrolls away from it.
    await page.locator('.radar-list').evaluate((list) => list.scrollTo({ top: 0, behavior: 'instant' }));
    await card('T0').waitFor();
    expect(await focusedCard()).toBe('T9999');
    await page.keyboard.press('Enter');
    await page.locator('.page-card-title', { hasText: 'Token Analysis' }).waitFor();
  });

  it('opens Live Charts on a row click, and links through the opener on mouse-down', async () => {
    const { bridge, page } = current();
    bridge.answer('plugin:opener|open_url', () => null);
    await openRadar();
    bridge.emit('cache-radar-sync', { tokens: ROWS });
    const row = page.locator('.radar-row').first();
    await row.getByTitle('Follow on Twitter').click();
    await bridge.waitForCalls('plugin:opener|open_url');
    expect(bridge.callsOf('plugin:opener|open_url').map((c) => c.args)).toEqual([
      { url: 'https://x.example/dog0', with: null },
    ]);
    expect(await page.locator('.nav-item.active').textContent()).toBe('Tokens Radar');
    await row.locator('.radar-price').click();
    await page.locator('.page-card-title', { hasText: 'Token Analysis' }).waitFor();
  });

  it('opens a link in a tab of its own when the back end serves the page to a browser', async () => {
    const { bridge, context, page, console: messages } = current();
    bridge.answer('plugin:opener|open_url', () => {
      throw 'the page is in a browser, so nothing is opened on the serving machine';
    });
    await context.route('https://t.example/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: 'cat' }));
    await openRadar();
    bridge.emit('cache-radar-sync', { tokens: ROWS });
    const tab = context.waitForEvent('page');
    await page.locator('.radar-row').nth(1).getByTitle('Join Telegram').click();
    const opened = await tab;
    await opened.waitForLoadState();
    expect(opened.url()).toBe('https://t.example/cat1');
    // noopener: the tab cannot reach back into the page.
    expect(await opened.evaluate(() => window.opener)).toBeNull();
    // Opening in the tab is the page's way in a browser, not a failure.
    expect(messages.map((m) => m.text()).filter((text) => text.includes('[SOCIAL]'))).toEqual([]);
    expect(await page.locator('.nav-item.active').textContent()).toBe('Tokens Radar');
  });

  it('buys with one click and shows the Trading view; a refusal is an alert and keeps the radar', async () => {
    const { bridge, page } = current();
    await openRadar();
    bridge.emit('cache-radar-sync', { tokens: ROWS });
    const alerts: string[] = [];
    page.on('dialog', (dialog) => {
      alerts.push(dialog.message());
      void dialog.accept();
    });

    bridge.answer('open_manual_trade', () => {
      throw 'Max concurrent trades reached (3/3)';
    });
    await page.locator('.radar-row').first().getByTitle('Buy Token').click();
    await expect.poll(() => alerts).toEqual(['Failed to execute buy simulation trade: Max concurrent trades reached (3/3)']);
    expect(await page.locator('.nav-item.active').textContent()).toBe('Tokens Radar');

    bridge.answer('open_manual_trade', (args) => ({ ...(args.trade as object) }));
    await page.locator('.radar-row').nth(1).getByTitle('Buy Token').click();
    await page.locator('.page-card-title', { hasText: 'Trading' }).waitFor();
    const trade = bridge.callsOf('open_manual_trade')[1].args.trade as Record<string, unknown>;
    expect(trade).toMatchObject({ mint: ROWS[1].mint, symbol: 'TOKEN', amountSOL: 0.1, mode: 'simulation' });
  });

  it('shows the insufficient-balance dialog once per balance rise', async () => {
    const { bridge, page } = current();
    await openRadar();
    const refusal = {
      message: 'Insufficient balance: need 0.0600 SOL, have 0.0400 SOL',
      token_symbol: 'DOG0',
      trade_amount: 0.05,
      required_balance: 0.06,
      available_balance: 0.04,
    };
    bridge.emit('insufficient-balance-error', refusal);
    const dialog = page.getByRole('dialog', { name: 'Insufficient Balance' });
    await dialog.getByText('0.0200 SOL').waitFor();
    await screenshot(page, 'insufficient-balance-dialog');
    await dialog.getByRole('button', { name: "OK, I'll Add More SOL" }).click();
    await dialog.waitFor({ state: 'detached' });

    bridge.emit('balance-updated', { balance_sol: 1.0 });
    bridge.emit('insufficient-balance-error', refusal);
    bridge.emit('balance-updated', { balance_sol: 1.5 });
    bridge.emit('insufficient-balance-error', { ...refusal, message: 'After the rise' });
    await dialog.getByText('After the rise').waitFor();
  });
});

describe('start-up wallet unlock', () => {
  function realMode(): void {
    current().bridge.answer('get_trading_configuration', () => ({
      global_config: { buy_amount_sol: 0.1, trading_mode: 'real', trading_enabled: true },
      active_strategy: 'conservative',
    }));
  }

  it('asks for the password in real mode and unlocks', async () => {
    const { bridge, page } = current();
    realMode();
    let attempts = 0;
    bridge.answer('unlock_wallet_for_trading', () => {
      attempts += 1;
      if (attempts === 1) throw 'Failed to decrypt wallet: aead::Error';
      return null;
    });
    await page.goto(bridge.url);
    const dialog = page.getByRole('dialog', { name: '🔓 Unlock Wallet for Real Trading' });
    await dialog.getByText('Your app is in real trading mode. Please enter your wallet password to unlock it:').waitFor();
    await screenshot(page, 'startup-unlock-dialog');
    const field = dialog.getByPlaceholder('Enter password...');
    await field.fill('wrong');
    await field.press('Enter');
    await dialog.getByText('Failed to unlock wallet').waitFor();
    await field.fill('right');
    await dialog.getByRole('button', { name: 'Unlock' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(bridge.callsOf('unlock_wallet_for_trading').map((c) => c.args)).toEqual([
      { password: 'wrong' },
      { password: 'right' },
    ]);
  });

  it('runs right after the wizard, and Cancel switches to simulation', async () => {
    const { bridge, page } = current();
    answerStartup(bridge, true);
    realMode();
    bridge.answer('get_default_database_path_for_setup', () => '/var/lib/quorvel/quorvel.db');
    bridge.answer('setup_application', () => null);
    bridge.answer('update_global_trading_config', () => null);
    await page.goto(bridge.url);
    await fillWizard(page, { dbPath: '/var/lib/quorvel/quorvel.db', rpc: 'https://rpc.example/?api-key=k' });
    expect(bridge.callsOf('check_wallet_unlock_status')).toEqual([]);
    await page.getByRole('button', { name: 'Complete Setup' }).click();

    const dialog = page.getByRole('dialog', { name: '🔓 Unlock Wallet for Real Trading' });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await bridge.waitForCalls('update_global_trading_config');
    expect(bridge.callsOf('update_global_trading_config').map((c) => c.args)).toEqual([
      { config: { buy_amount_sol: 0.1, trading_mode: 'simulation', trading_enabled: true } },
    ]);
    await dialog.waitFor({ state: 'detached' });
  });
});
