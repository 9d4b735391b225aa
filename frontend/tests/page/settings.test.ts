import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { holdPageTime, screenshot, usePageSessions } from './browser';
import { answerSettings, CONFIG_DIR, DB_PATH, openSettings } from './settingsFixtures';

const current = usePageSessions(async ({ bridge }) => answerSettings(bridge));

const message = (page: Page) => page.locator('.settings-message');
const row = (page: Page, label: string) => page.locator('.settings-row', { hasText: label });
const stat = (page: Page, label: string) => page.locator('.settings-stat', { hasText: label }).locator('.settings-stat-value');
const dialog = (page: Page) => page.getByRole('dialog');

describe('Settings view', () => {
  it('draws a placeholder first, then reads configuration, statistics and AI keys side by side on every visit', async () => {
    const { bridge, page } = current();
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { __placeholders: string[] }).__placeholders = seen;
      new MutationObserver(() => {
        const placeholder = document.querySelector('.settings-loading');
        if (placeholder && !seen.includes(placeholder.textContent ?? '')) seen.push(placeholder.textContent ?? '');
      }).observe(document, { childList: true, subtree: true });
    });
    const held = ['get_current_config', 'get_database_stats_detailed', 'get_ai_api_keys'].map((cmd) => bridge.hold(cmd));
    await page.goto(bridge.url);
    await page.locator('.sidebar').waitFor();
    await page.getByRole('button', { name: 'Configure application preferences' }).click();
    // All three asked before any answers.
    await Promise.all(held.map((h) => h.call));
    expect(await page.evaluate(() => (window as unknown as { __placeholders: string[] }).__placeholders)).toEqual(['Loading page...']);
    held[0].resolve({ db_path: DB_PATH, helius_rpc: 'https://mainnet.helius-rpc.com/?api-key=k1', quicknode_rpc: '' });
    held[1].resolve({ tokens: 12345, transactions: 1234567, db_size: '12.34 MB' });
    held[2].resolve({});

    await row(page, 'CONFIG & LOGS DIRECTORY').getByText(CONFIG_DIR).waitFor();
    const path = row(page, 'DATABASE PATH').locator('.settings-row-value');
    expect([await path.textContent(), await path.getAttribute('title')]).toEqual([DB_PATH, DB_PATH]);
    expect(await row(page, 'HELIUS RPC URL').locator('input').inputValue()).toBe('https://mainnet.helius-rpc.com/?api-key=k1');
    expect(await page.getByRole('button', { name: 'Browse' }).count()).toBe(0);
    expect([await stat(page, 'Total Tokens').textContent(), await stat(page, 'Transactions').textContent(), await stat(page, 'Size').textContent()])
      .toEqual(['12,345', '1,234,567', '12.34 MB']);
    await page.getByRole('heading', { name: 'Database Management' }).scrollIntoViewIfNeeded();
    await screenshot(page, 'settings');

    await page.getByRole('button', { name: 'Trading performance analysis and insights' }).click();
    await page.getByRole('button', { name: 'Configure application preferences' }).click();
    for (const cmd of ['get_current_config', 'get_config_directory_path', 'get_database_stats_detailed', 'get_ai_api_keys']) {
      await bridge.waitForCalls(cmd, 2);
    }
  });

  it('falls back to defaults when the configuration cannot be read, the warning gone after 5 s', async () => {
    const { bridge, page } = current();
    bridge.answer('get_current_config', () => {
      throw 'Failed to load config: settings.conf is unreadable';
    });
    await holdPageTime(page);
    await openSettings(current());
    await message(page).getByText('Could not load configuration from backend. Using defaults.').waitFor();
    expect(await row(page, 'DATABASE PATH').locator('.settings-row-value').textContent()).toBe('./quorvel-data/quorvel.db');
    await row(page, 'CONFIG & LOGS DIRECTORY').getByText('Unable to determine').waitFor();
    expect(await row(page, 'HELIUS RPC URL').locator('input').inputValue()).toBe('');
    expect(bridge.callsOf('get_config_directory_path')).toEqual([]);
    await page.clock.runFor(4_999);
    expect(await message(page).count()).toBe(1);
    await page.clock.runFor(1);
    await message(page).waitFor({ state: 'detached' });
  });

  it('clears a second message with the first one\'s timer', async () => {
    const { bridge, page } = current();
    bridge.answer('get_database_stats_detailed', () => {
      throw 'App not initialized';
    });
    bridge.answer('open_config_directory', () => null);
    await holdPageTime(page);
    await openSettings(current());
    await message(page).getByText('Could not load database statistics from backend.').waitFor();
    expect(await stat(page, 'Size').textContent()).toBe('Unknown');
    await page.clock.runFor(3_000);
    await page.locator('.settings-action', { hasText: 'Open Config Folder' }).click();
    await message(page).getByText('Config directory opened in file manager').waitFor();
    await page.clock.runFor(1_999);
    expect(await message(page).count()).toBe(1);
    await page.clock.runFor(1);
    await message(page).waitFor({ state: 'detached' });
  });

  it.each([
    {
      card: 'Clean Old Data',
      confirm: 'Clean Data',
      icon: 'rgb(255, 170, 0)',
      command: 'clean_old_data',
      args: { maxRetentionHours: 168, maxTokens: 1000, minTransactions: 5, minAgeHours: 24 },
      answer: { removed_tokens: 0, removed_transactions: 0 },
      success: 'Cleaned old data: 0 tokens, 0 transactions',
      body: [
        'This action will remove tokens that meet the following criteria:',
        'Less than 5 transactions',
        'Older than 7 days',
        'Low activity/score tokens',
        'This will help optimize database performance by removing inactive tokens.',
        'Note: This action cannot be undone.',
      ],
      bold: [['5 transactions', ''], ['7 days', ''], ['Note:', '']],
    },
    {
      card: 'Clear All Trades',
      confirm: 'Delete All Trades',
      icon: 'rgb(255, 170, 0)',
      command: 'clear_trades',
      args: {},
      answer: null,
      success: 'All trades cleared successfully (open & closed)',
      body: [
        'This action will permanently delete ALL trades from your database:',
        'All open trades (active positions)',
        'All closed trades (trading history)',
        'All trade statistics',
        'All profit/loss records',
        'Note: Token data and metadata will be preserved.',
        'This action cannot be undone!',
      ],
      bold: [
        ['permanently delete ALL trades', 'rgb(255, 170, 0)'],
        ['All open trades', ''],
        ['All closed trades', ''],
        ['All trade statistics', ''],
        ['All profit/loss records', ''],
        ['Note:', ''],
        ['This action cannot be undone!', 'rgb(255, 170, 0)'],
      ],
    },
    {
      card: 'Clear All Data',
      confirm: 'Delete Everything',
      icon: 'rgb(255, 71, 87)',
      command: 'clear_all_database_data',
      args: {},
      answer: null,
      success: 'All database data cleared successfully',
      body: [
        '⚠️ DESTRUCTIVE ACTION WARNING ⚠️',
        'This will permanently delete ALL data from your database, including:',
        'All token data and metadata',
        'All transaction history',
        'All trades (open and closed)',
        'All analysis data',
        'All application settings',
        'This action is completely irreversible!',
        'You will lose all your historical data and will need to start fresh.',
      ],
      bold: [
        ['⚠️ DESTRUCTIVE ACTION WARNING ⚠️', 'rgb(255, 71, 87)'],
        ['permanently delete ALL data', 'rgb(255, 71, 87)'],
        ['All token data and metadata', ''],
        ['All transaction history', ''],
        ['All trades (open and closed)', ''],
        ['All analysis data', ''],
        ['All application settings', ''],
        ['This action is completely irreversible!', 'rgb(255, 71, 87)'],
      ],
    },
  ])('asks before "$card", then runs $command and reads the counts again', async ({ card, confirm, icon, command, args, answer, success, body, bold }) => {
    const { bridge, page } = current();
    bridge.answer(command, () => answer);
    await openSettings(current());
    await bridge.waitForCalls('get_database_stats_detailed');
    await page.locator('.settings-action', { hasText: card }).click();
    await dialog(page).waitFor();
    expect(await dialog(page).locator('.confirmation-title').textContent()).toBe(card);
    const lines = (await dialog(page).locator('.confirmation-message').innerText()).split('\n').map((l) => l.trim()).filter(Boolean);
    expect(lines).toEqual(body);
    const strong = await dialog(page).locator('strong').evaluateAll((all) =>
      all.map((s) => [s.textContent, (s as HTMLElement).style.color ? getComputedStyle(s).color : '']),
    );
    expect(strong).toEqual(bold);
    expect(await dialog(page).locator('.confirmation-icon').evaluate((e) => getComputedStyle(e).color)).toBe(icon);
    if (command === 'clear_all_database_data') await screenshot(page, 'settings-confirmation');

    await dialog(page).getByRole('button', { name: confirm }).click();
    const [call] = await bridge.waitForCalls(command);
    expect(call.args).toEqual(args);
    await message(page).getByText(success).waitFor();
    await dialog(page).waitFor({ state: 'detached' });
    await bridge.waitForCalls('get_database_stats_detailed', 2);
  });

  it('keeps the counts when a confirmed action fails, and Cancel sends nothing', async () => {
    const { bridge, page } = current();
    bridge.answer('clear_trades', () => {
      throw 'Database pool not available - ensure the app is initialized';
    });
    await openSettings(current());
    await bridge.waitForCalls('get_database_stats_detailed');
    await page.locator('.settings-action', { hasText: 'Clear All Data' }).click();
    await dialog(page).getByRole('button', { name: 'Cancel' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    expect(bridge.callsOf('clear_all_database_data')).toEqual([]);

    await page.locator('.settings-action', { hasText: 'Clear All Trades' }).click();
    await dialog(page).getByRole('button', { name: 'Delete All Trades' }).click();
    await message(page).getByText('Failed to clear trades: Database pool not available - ensure the app is initialized').waitFor();
    expect(bridge.callsOf('get_database_stats_detailed')).toHaveLength(1);
  });

  it('closes the dialog on a click beside it while "Processing..." shows; the clean-up still reports', async () => {
    const { bridge, page } = current();
    const clean = bridge.hold('clean_old_data');
    await openSettings(current());
    await page.locator('.settings-action', { hasText: 'Clean Old Data' }).click();
    await dialog(page).getByRole('button', { name: 'Clean Data' }).click();
    await clean.call;
    const processing = dialog(page).getByRole('button', { name: 'Processing...' });
    await processing.waitFor();
    expect(await processing.isDisabled()).toBe(true);
    expect(await dialog(page).getByRole('button', { name: 'Cancel' }).isDisabled()).toBe(true);
    expect(await page.locator('.settings-busy').textContent()).toBe('Loading...');
    // Both cover the whole window, the dialog's layer above the busy one.
    const window = { x: 0, y: 0, width: 1400, height: 900 };
    expect(await page.locator('.settings-busy').boundingBox()).toEqual(window);
    expect(await page.locator('.confirmation-overlay').boundingBox()).toEqual(window);
    expect(await page.locator('.settings-action').evaluateAll((cards) => cards.map((c) => (c as HTMLButtonElement).disabled))).toEqual([
      true, true, true, true, true,
    ]);
    await page.mouse.click(5, 5);
    await dialog(page).waitFor({ state: 'detached' });
    clean.resolve({ removed_tokens: 3, removed_transactions: 40 });
    await message(page).getByText('Cleaned old data: 3 tokens, 40 transactions').waitFor();
    await page.locator('.settings-busy').waitFor({ state: 'detached' });
  });

  it('saves the Helius endpoint where balance checks read it; its messages stay', async () => {
    const { bridge, page } = current();
    await holdPageTime(page);
    await openSettings(current());
    const field = row(page, 'HELIUS RPC URL').locator('input');
    const save = row(page, 'HELIUS RPC URL').getByRole('button', { name: 'Save' });
    await expect.poll(() => field.inputValue()).toBe('https://mainnet.helius-rpc.com/?api-key=k1');
    await field.fill('');
    expect(await save.isDisabled()).toBe(true);
    await field.fill('http://mainnet.helius-rpc.com/?api-key=k2');
    await save.click();
    await message(page).getByText('Failed to save RPC URL: Helius RPC URL must start with https://').waitFor();
    expect(bridge.callsOf('update_rpc_settings').map((c) => c.args)).toEqual([{ heliusRpc: 'http://mainnet.helius-rpc.com/?api-key=k2', quicknodeRpc: '' }]);
    expect(bridge.callsOf('save_helius_rpc_url')).toEqual([]);
    await page.clock.runFor(10_000);
    expect(await message(page).textContent()).toContain('Failed to save RPC URL');

    await field.fill('https://mainnet.helius-rpc.com/?api-key=k2');
    await save.click();
    await message(page).getByText('Helius RPC URL saved successfully').waitFor();
    expect(await field.inputValue()).toBe('https://mainnet.helius-rpc.com/?api-key=k2');
    await page.clock.runFor(10_000);
    expect(await message(page).textContent()).toContain('Helius RPC URL saved successfully');
  });

  it('says where the folder is when the page is in a browser, without claiming it opened', async () => {
    const { bridge, page } = current();
    bridge.answer('open_config_directory', () => {
      throw 'Failed to open directory: the page is in a browser, so nothing is opened on the serving machine; the folder is /srv/q';
    });
    bridge.answer('get_config_directory_path', () => '/srv/q');
    await openSettings(current());
    await row(page, 'CONFIG & LOGS DIRECTORY').getByRole('button', { name: 'Open Folder' }).click();
    await message(page).getByText('A folder cannot be opened from the browser. The config folder is /srv/q').waitFor();
    expect(await message(page).textContent()).not.toContain('opened in file manager');
  });

  it('names the folder that cannot be opened', async () => {
    const { bridge, page } = current();
    bridge.answer('open_config_directory', () => {
      throw 'Failed to open directory: xdg-open is missing';
    });
    await openSettings(current());
    await row(page, 'CONFIG & LOGS DIRECTORY').getByRole('button', { name: 'Open Folder' }).click();
    await message(page).getByText('Failed to open config directory: Failed to open directory: xdg-open is missing').waitFor();
  });
});
