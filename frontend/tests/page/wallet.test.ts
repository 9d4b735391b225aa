import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { MockBridge } from '../mock-bridge/server';
import { holdPageTime, usePageSessions } from './browser';
import { answerSettings, openSettings } from './settingsFixtures';
import { testWallet } from './testWallet';

const WALLET = testWallet();
const HELIUS = 'https://mainnet.helius-rpc.com/?api-key=k1';
const SYNCED = Date.UTC(2026, 0, 2, 11, 59, 0);

const NONE = { has_encrypted_key: false, has_legacy_key: false };
const LEGACY = { has_encrypted_key: false, has_legacy_key: true };
const ENCRYPTED = { has_encrypted_key: true, has_legacy_key: false };

// The key store as the commands change it.
function answerWallet(bridge: MockBridge, status: { has_encrypted_key: boolean; has_legacy_key: boolean }): void {
  let stored = status;
  bridge.answer('get_encryption_status', () => stored);
  bridge.answer('extract_public_key', (args) => {
    if (args.privateKey !== WALLET.secret) throw 'Invalid private key format';
    return { publicKey: WALLET.publicKey };
  });
  bridge.answer('save_encrypted_private_key', () => {
    stored = ENCRYPTED;
    return null;
  });
  bridge.answer('load_encrypted_private_key', (args) => {
    if (args.password !== 'correct horse') throw 'Failed to load encrypted private key: Invalid password';
    return { publicKey: WALLET.publicKey };
  });
  bridge.answer('migrate_to_encrypted_storage', () => {
    stored = ENCRYPTED;
    return null;
  });
  bridge.answer('change_encryption_password', (args) => {
    if (args.oldPassword !== 'correct horse') throw 'Failed to change password: Invalid password';
    return null;
  });
  bridge.answer('remove_encrypted_private_key', (args) => {
    if (args.password !== 'correct horse') throw 'Failed to remove encrypted private key: the password does not open the stored key';
    stored = NONE;
    return 'Encrypted private key removed successfully';
  });
  bridge.answer('get_wallet_balance_simple', () => ({ total_lamports: 2_500_000_000, sol_balance: 0, last_rpc_sync: SYNCED, mode: 'REAL' }));
}

const current = usePageSessions(async ({ bridge }) => answerSettings(bridge));

const wallet = (page: Page) => page.locator('.secure-key-management');
const bar = (page: Page) => wallet(page).locator('.message-bar');
const heading = (page: Page, text: string) => wallet(page).getByRole('heading', { name: text });
const shortAddress = (address: string) => `${address.slice(0, 8)}...${address.slice(-8)}`;

async function fillSetup(
  page: Page,
  fields: { key?: string; password?: string; confirm?: string; helius?: string; quicknode?: string; stored?: string },
) {
  const w = wallet(page);
  if (fields.stored !== undefined) await w.locator('#stored-key-password').fill(fields.stored);
  await w.locator('#new-private-key').fill(fields.key ?? WALLET.secret);
  await w.locator('#encryption-password').fill(fields.password ?? 'correct horse');
  await w.locator('#confirm-password').fill(fields.confirm ?? fields.password ?? 'correct horse');
  await w.locator('#helius-rpc').fill(fields.helius ?? HELIUS);
  await w.locator('#quicknode-rpc').fill(fields.quicknode ?? '');
}

async function unlock(page: Page): Promise<void> {
  await heading(page, '🔓 Unlock Encrypted Wallet').waitFor();
  await wallet(page).locator('#unlock-password').fill('correct horse');
  await wallet(page).locator('#unlock-password').press('Enter');
  await wallet(page).locator('.wallet-card').waitFor();
}

describe('wallet manager', () => {
  it.each([
    [NONE, '🔐 Setup Encrypted Private Key Storage'],
    [LEGACY, '🔄 Migrate to Encrypted Storage'],
    [ENCRYPTED, '🔓 Unlock Encrypted Wallet'],
  ])('with %o stored opens "%s"', async (status, title) => {
    const { bridge, page } = current();
    answerWallet(bridge, status);
    await openSettings(current());
    await heading(page, title).waitFor();
  });

  it('checks the setup form in order and sends nothing until it passes', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, NONE);
    await openSettings(current());
    const setup = wallet(page).getByRole('button', { name: 'Setup Encrypted Storage' });
    for (const [fields, problem] of [
      [{ password: 'seven77' }, 'Password must be at least 8 characters'],
      [{ password: ' 1234567', confirm: ' 1234568' }, 'Passwords do not match'],
    ] as const) {
      await fillSetup(page, fields);
      await setup.click();
      await bar(page).getByText(problem).waitFor();
    }
    // Blank for the button: spaces only.
    await fillSetup(page, { helius: '   ', quicknode: ' ' });
    expect(await setup.isDisabled()).toBe(true);
    await wallet(page).getByText('At least one RPC endpoint is required for balance checking').waitFor();
    await fillSetup(page, { key: '   ' });
    expect(await setup.isDisabled()).toBe(true);
    expect(bridge.callsOf('extract_public_key')).toEqual([]);
  });

  it('sets up the wallet with what was typed, then shows its balance', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, NONE);
    await page.addInitScript(() => {
      (window as unknown as { __configured: number }).__configured = 0;
      window.addEventListener('wallet-configured', () => (window as unknown as { __configured: number }).__configured++);
    });
    await openSettings(current());
    // An 8-character password that starts with a space passes the length check.
    await fillSetup(page, { password: ' 1234567', helius: `${HELIUS} `, quicknode: '' });
    await wallet(page).getByRole('button', { name: 'Setup Encrypted Storage' }).click();
    await heading(page, 'Wallet Successfully Configured!').waitFor();
    const sent = bridge.calls
      .filter((c) => ['extract_public_key', 'save_encrypted_private_key', 'update_rpc_settings'].includes(c.cmd))
      .map((c) => [c.cmd, c.args]);
    expect(sent).toEqual([
      ['extract_public_key', { privateKey: WALLET.secret }],
      ['save_encrypted_private_key', { privateKey: WALLET.secret, password: ' 1234567' }],
      ['update_rpc_settings', { heliusRpc: `${HELIUS} `, quicknodeRpc: '' }],
    ]);
    expect(await page.evaluate(() => (window as unknown as { __configured: number }).__configured)).toBe(1);

    await wallet(page).getByRole('button', { name: 'Manage Wallets' }).click();
    const card = wallet(page).locator('.wallet-card');
    await card.getByText(shortAddress(WALLET.publicKey)).waitFor();
    await card.getByText('2.5000 SOL').waitFor();
    expect(bridge.callsOf('get_wallet_balance_simple').at(-1)?.args).toEqual({ publicKey: WALLET.publicKey });
    expect(await card.locator('.wallet-row', { hasText: 'Last Sync' }).innerText()).toContain(
      await page.evaluate((t) => new Date(t).toLocaleString(), SYNCED),
    );
    // The typed key is gone from the form.
    await wallet(page).getByRole('button', { name: 'Change Wallet' }).click();
    expect(await wallet(page).locator('#new-private-key').inputValue()).toBe('');
  });

  it('stores nothing for a malformed key', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, NONE);
    await openSettings(current());
    await fillSetup(page, { key: 'not-a-key' });
    await wallet(page).getByRole('button', { name: 'Setup Encrypted Storage' }).click();
    await bar(page).getByText('Failed to configure encrypted wallet: Error: Invalid private key format').waitFor();
    expect(bridge.callsOf('save_encrypted_private_key')).toEqual([]);
    expect(await wallet(page).locator('#new-private-key').inputValue()).toBe('not-a-key');
  });

  it('keeps the stored key and the typed fields when the endpoint is refused', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, NONE);
    await openSettings(current());
    await fillSetup(page, { helius: 'http://127.0.0.1:1/' });
    await wallet(page).getByRole('button', { name: 'Setup Encrypted Storage' }).click();
    await bar(page).getByText('Failed to configure encrypted wallet: Helius RPC URL must start with https://').waitFor();
    expect(bridge.callsOf('save_encrypted_private_key')).toHaveLength(1);
    await heading(page, '🔐 Setup Encrypted Private Key Storage').waitFor();
    expect(await wallet(page).locator('#helius-rpc').inputValue()).toBe('http://127.0.0.1:1/');
  });

  it('keeps showing the stored wallet when the new key is refused', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, ENCRYPTED);
    const other = testWallet();
    bridge.answer('extract_public_key', () => ({ publicKey: other.publicKey }));
    bridge.answer('save_encrypted_private_key', () => {
      throw 'Failed to save encrypted private key: database is locked';
    });
    await openSettings(current());
    await unlock(page);
    await wallet(page).getByRole('button', { name: 'Change Wallet' }).click();
    // Replacing the stored key takes its password.
    await fillSetup(page, { key: other.secret });
    const setup = wallet(page).getByRole('button', { name: 'Setup Encrypted Storage' });
    expect(await setup.isDisabled()).toBe(true);
    await fillSetup(page, { key: other.secret, stored: 'correct horse' });
    await setup.click();
    await bar(page).getByText('Failed to configure encrypted wallet: Failed to save encrypted private key: database is locked').waitFor();
    expect(bridge.callsOf('save_encrypted_private_key').map((c) => c.args)).toEqual([
      { privateKey: other.secret, password: 'correct horse', currentPassword: 'correct horse' },
    ]);
    await wallet(page).getByRole('button', { name: 'Cancel' }).click();
    await wallet(page).locator('.wallet-card').getByText(shortAddress(WALLET.publicKey)).waitFor();
    await wallet(page).getByTitle('View Details').click();
    expect(await wallet(page).locator('.wallet-detail-card').first().innerText()).toContain(WALLET.publicKey);
  });

  it('shows "No Wallets Found" after Cancel on a fresh start', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, NONE);
    await openSettings(current());
    await wallet(page).getByRole('button', { name: 'Cancel' }).click();
    await heading(page, 'No Wallets Found').waitFor();
    await wallet(page).getByRole('button', { name: 'Add Your First Wallet' }).click();
    await heading(page, '🔐 Setup Encrypted Private Key Storage').waitFor();
  });

  it('unlocks with the stored key\'s address alone, and copies it', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, ENCRYPTED);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await holdPageTime(page);
    await openSettings(current());
    await heading(page, '🔓 Unlock Encrypted Wallet').waitFor();
    expect(await wallet(page).getByRole('button', { name: 'Unlock Wallet' }).isDisabled()).toBe(true);
    await wallet(page).locator('#unlock-password').fill('wrong password');
    await wallet(page).getByRole('button', { name: 'Unlock Wallet' }).click();
    await bar(page).getByText('Failed to unlock wallet: Failed to load encrypted private key: Invalid password').waitFor();
    await unlock(page);
    expect(bridge.callsOf('extract_public_key')).toEqual([]);
    await wallet(page).locator('.wallet-card').getByText('2.5000 SOL').waitFor();

    await wallet(page).getByRole('button', { name: 'Copy full address' }).click();
    await bar(page).getByText('Address copied to clipboard!').waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(WALLET.publicKey);
    await page.clock.runFor(1_999);
    expect(await bar(page).count()).toBe(1);
    await page.clock.runFor(1);
    await bar(page).waitFor({ state: 'detached' });

    await wallet(page).getByTitle('View Details').click();
    await heading(page, 'Wallet Details').waitFor();
    const details = await wallet(page).innerText();
    for (const text of [WALLET.publicKey, 'Argon2id + XChaCha20-Poly1305', 'Password-based', 'Protected', '2.5000 SOL']) {
      expect(details).toContain(text);
    }
    expect(details).not.toContain('XOR');
  });

  it('migrates a plain key, then asks for the new password', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, LEGACY);
    await openSettings(current());
    await heading(page, '🔄 Migrate to Encrypted Storage').waitFor();
    const migrate = wallet(page).getByRole('button', { name: 'Migrate to Encrypted Storage' });
    await wallet(page).locator('#migration-password').fill('1234567');
    await wallet(page).locator('#migration-confirm-password').fill('1234567');
    await migrate.click();
    await bar(page).getByText('Password must be at least 8 characters').waitFor();
    await wallet(page).locator('#migration-password').fill('correct horse');
    await wallet(page).locator('#migration-confirm-password').fill('correct horse');
    await migrate.click();
    await heading(page, '🔓 Unlock Encrypted Wallet').waitFor();
    await bar(page).getByText('Successfully migrated to encrypted storage! Your private key is now secure.').waitFor();
    expect(bridge.callsOf('migrate_to_encrypted_storage').map((c) => c.args)).toEqual([{ password: 'correct horse' }]);
    await unlock(page);
  });

  it('changes the password', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, ENCRYPTED);
    await openSettings(current());
    await unlock(page);
    await wallet(page).getByTitle('Change Password').click();
    const change = wallet(page).getByRole('button', { name: 'Change Password' });
    for (const [currentPassword, next, confirm, problem] of [
      ['correct horse', 'short', 'short', 'New password must be at least 8 characters'],
      ['correct horse', 'battery staple', 'battery stapler', 'New passwords do not match'],
      ['wrong password', 'battery staple', 'battery staple', 'Failed to change password: Failed to change password: Invalid password'],
    ]) {
      await wallet(page).locator('#current-password').fill(currentPassword);
      await wallet(page).locator('#new-password').fill(next);
      await wallet(page).locator('#confirm-new-password').fill(confirm);
      await change.click();
      await bar(page).getByText(problem).waitFor();
    }
    await wallet(page).locator('#current-password').fill('correct horse');
    await change.click();
    await bar(page).getByText('Password changed successfully!').waitFor();
    await wallet(page).locator('.wallet-card').waitFor();
    expect(bridge.callsOf('change_encryption_password').map((c) => c.args)).toEqual([
      { oldPassword: 'wrong password', newPassword: 'battery staple' },
      { oldPassword: 'correct horse', newPassword: 'battery staple' },
    ]);
  });

  it('removes the key only after the system confirmation', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, ENCRYPTED);
    await openSettings(current());
    await unlock(page);
    const questions: string[] = [];
    let accept = false;
    page.on('dialog', (d) => {
      questions.push(d.message());
      void (accept ? d.accept() : d.dismiss());
    });
    const remove = wallet(page).getByTitle('Remove Wallet');
    // Without the password nothing is asked or sent; a wrong one is refused by the back end.
    await remove.click();
    await bar(page).getByText('Please enter the wallet password to remove it', { exact: true }).waitFor();
    expect(questions).toEqual([]);
    await wallet(page).locator('#removal-password').fill('wrong password');
    accept = true;
    await remove.click();
    await bar(page)
      .getByText('Failed to remove encrypted private key: Failed to remove encrypted private key: the password does not open the stored key')
      .waitFor();
    accept = false;
    await wallet(page).locator('#removal-password').fill('correct horse');
    await remove.click();
    await expect.poll(() => questions.length).toBe(2);
    expect(bridge.callsOf('remove_encrypted_private_key')).toHaveLength(1);
    accept = true;
    await remove.click();
    await bar(page).getByText('Encrypted private key removed.', { exact: true }).waitFor();
    // The confirmed removals only: one on the dismissal would have come in ahead of the last.
    expect(bridge.callsOf('remove_encrypted_private_key').map((c) => c.args)).toEqual([
      { password: 'wrong password' },
      { password: 'correct horse' },
    ]);
    await heading(page, '🔐 Setup Encrypted Private Key Storage').waitFor();
    expect(questions).toEqual(
      Array(3).fill('Are you sure you want to remove the encrypted private key? This will disable REAL mode trading and cannot be undone.'),
    );
    await wallet(page).getByRole('button', { name: 'Cancel' }).click();
    await heading(page, 'No Wallets Found').waitFor();
  });

  it('edits the RPC endpoints and reads the balance a second later', async () => {
    const { bridge, page } = current();
    answerWallet(bridge, ENCRYPTED);
    await holdPageTime(page);
    await openSettings(current());
    await unlock(page);
    await wallet(page).getByTitle('Edit RPC Settings').click();
    await heading(page, '🌐 Edit RPC Settings').waitFor();
    await expect.poll(() => wallet(page).locator('#edit-helius-rpc').inputValue()).toBe(HELIUS);
    await wallet(page).locator('#edit-quicknode-rpc').fill('http://127.0.0.1:1/');
    const save = wallet(page).getByRole('button', { name: 'Save RPC Settings' });
    await save.click();
    await bar(page).getByText('Failed to update RPC settings: QuickNode RPC URL must start with https://').waitFor();
    await heading(page, '🌐 Edit RPC Settings').waitFor();
    await wallet(page).locator('#edit-quicknode-rpc').fill('https://127.0.0.1:1/');
    await save.click();
    await bar(page).getByText('RPC settings updated successfully!').waitFor();
    // The card reads once on coming back, then once more a second later.
    const readsSinceSave = () => {
      const saved = bridge.calls.map((c) => c.cmd).lastIndexOf('update_rpc_settings');
      return bridge.calls.slice(saved + 1).filter((c) => c.cmd === 'get_wallet_balance_simple').length;
    };
    await expect.poll(readsSinceSave).toBe(1);
    await page.clock.runFor(999);
    expect(readsSinceSave()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(readsSinceSave).toBe(2);
    expect(bridge.callsOf('update_rpc_settings').at(-1)?.args).toEqual({ heliusRpc: HELIUS, quicknodeRpc: 'https://127.0.0.1:1/' });
  });
});
