import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openTreePage, screenshot } from './browser';
import { CLOSED_ENDPOINTS, recordBridgeCalls, unrunnableReason, useServedBackend } from './realBackend';
import { testWallet } from './testWallet';

const unrunnable = unrunnableReason();
if (unrunnable) console.warn(`Skipping the Settings walk against the real back end: ${unrunnable}`);

// Generous bounds for a sanitizer build on a loaded machine.
const SHOWN = { timeout: 60_000 };
// Endpoints at a closed loopback port: the balance read fails at once, and quietly.
const CLOSED_RPC = 'https://127.0.0.1:1/';
const PASSWORD = 'walk password 1';

async function openSettings(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await page.locator('.sidebar').waitFor(SHOWN);
  await page.getByRole('button', { name: 'Configure application preferences' }).click();
  await page.locator('.page-card-title', { hasText: 'Settings' }).waitFor();
}

describe.skipIf(unrunnable !== null)('Settings against the real back end', () => {
  // A machine set up before, on a fresh data folder, without a wallet.
  const backend = useServedBackend((dir) => ({ ...CLOSED_ENDPOINTS, DATABASE_URL: `sqlite:${path.join(dir, 'quorvel.db')}` }));

  it('shows the database, cleans it, sets up a wallet stored encrypted and unlocks it again', { timeout: 180_000 }, async () => {
    const { browser, served, dataDir, dbPath } = backend();
    const wallet = testWallet();
    const { context, page } = await openTreePage(browser, served.url);
    const answered = recordBridgeCalls(page);
    await openSettings(page, served.url);

    const row = (label: string) => page.locator('.settings-row', { hasText: label });
        await row('CONFIG & LOGS DIRECTORY').getByText(dataDir, { exact: true }).waitFor(SHOWN);
    expect(await row('DATABASE PATH').locator('.settings-row-value').textContent()).toBe(dbPath);
    const stats = await answered(({ cmd }) => cmd === 'get_database_stats_detailed');
    const { db_size: size } = stats.answer.ok as { db_size: string };
    await page.locator('.settings-stat', { hasText: 'Size' }).getByText(size, { exact: true }).waitFor();
    expect(await page.locator('.settings-stat-value').allTextContents()).toEqual(['0', '0', size]);

    await page.locator('.settings-action', { hasText: 'Clean Old Data' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Clean Data' }).click();
    await page.locator('.settings-message').getByText('Cleaned old data: 0 tokens, 0 transactions').waitFor(SHOWN);

    const manager = page.locator('.secure-key-management');
    await manager.getByRole('heading', { name: '🔐 Setup Encrypted Private Key Storage' }).waitFor(SHOWN);
    await manager.locator('#new-private-key').fill(wallet.secret);
    await manager.locator('#encryption-password').fill(PASSWORD);
    await manager.locator('#confirm-password').fill(PASSWORD);
    await manager.locator('#helius-rpc').fill(CLOSED_RPC);
    await manager.getByRole('button', { name: 'Setup Encrypted Storage' }).click();
    await manager.getByRole('heading', { name: 'Wallet Successfully Configured!' }).waitFor(SHOWN);
    await manager.getByRole('button', { name: 'Manage Wallets' }).click();
    const card = manager.locator('.wallet-card');
    await card.getByText(`${wallet.publicKey.slice(0, 8)}...${wallet.publicKey.slice(-8)}`).waitFor();
    await answered(({ cmd, answer }) => cmd === 'get_wallet_balance_simple' && 'err' in answer);
    expect(await card.locator('.wallet-balance').textContent()).toBe('0.0000 SOL');
    expect(await manager.locator('.message-bar').count()).toBe(0);
    await screenshot(page, 'real-backend-settings-wallet');

    const settings = readFileSync(path.join(dataDir, 'settings.conf'), 'utf8');
    expect(settings).toMatch(/^SOLANA_PRIVATE_KEY_ENCRYPTED=\S+$/m);
    expect(settings).not.toMatch(/^SOLANA_PRIVATE_KEY=/m);
    expect(settings).not.toContain(wallet.secret);
    expect(settings).toMatch(new RegExp(`^HELIUS_RPC_URL=${CLOSED_RPC.replace(/[./]/g, '\\$&')}$`, 'm'));

    // A later visit finds the key and asks for its password.
    await openSettings(page, served.url);
    await manager.getByRole('heading', { name: '🔓 Unlock Encrypted Wallet' }).waitFor(SHOWN);
    await manager.locator('#unlock-password').fill('not the password');
    await manager.getByRole('button', { name: 'Unlock Wallet' }).click();
    await manager.locator('.message-bar', { hasText: 'Failed to unlock wallet: ' }).waitFor(SHOWN);
    await manager.locator('#unlock-password').fill(PASSWORD);
    await manager.getByRole('button', { name: 'Unlock Wallet' }).click();
    await card.getByText(`${wallet.publicKey.slice(0, 8)}...${wallet.publicKey.slice(-8)}`).waitFor(SHOWN);
    const unlocked = await answered(({ cmd, answer }) => cmd === 'load_encrypted_private_key' && 'ok' in answer);
    expect(unlocked.answer.ok).toEqual({ publicKey: wallet.publicKey });
    await context.close();
  });

  it('names the data folder that a browser page cannot open', { timeout: 60_000 }, async () => {
    const { browser, served, dataDir } = backend();
    const { context, page } = await openTreePage(browser, served.url);
    await openSettings(page, served.url);
    await page.locator('.settings-row', { hasText: 'CONFIG & LOGS DIRECTORY' }).getByRole('button', { name: 'Open Folder' }).click();
    await page
      .locator('.settings-message')
      .getByText(`A folder cannot be opened from the browser. The config folder is ${dataDir}`, { exact: true })
      .waitFor(SHOWN);
    await context.close();
  });
});
