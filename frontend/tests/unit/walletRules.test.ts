import { describe, expect, it } from 'vitest';
import {
  balanceText,
  lastSyncText,
  migrationProblem,
  modeForStatus,
  passwordChangeProblem,
  rpcProblem,
  setupProblem,
} from '../../src/settings/walletRules';

const SETUP = {
  privateKey: 'key',
  password: 'password',
  confirmPassword: 'password',
  heliusUrl: 'https://mainnet.helius-rpc.com/?api-key=k',
  quicknodeUrl: '',
};

describe('wallet checks', () => {
  it.each([
    [{ has_encrypted_key: true, has_legacy_key: true }, 'unlock'],
    [{ has_encrypted_key: false, has_legacy_key: true }, 'migrate'],
    [{ has_encrypted_key: false, has_legacy_key: false }, 'setup'],
    [{}, 'setup'],
  ])('the stored key %o leads to %s', (status, mode) => {
    expect(modeForStatus(status)).toBe(mode);
  });

  it.each([
    [{ privateKey: '  ', password: '1' }, 'Please enter a private key'],
    [{ password: '1234567', confirmPassword: '1234567' }, 'Password must be at least 8 characters'],
    [{ password: '12345678', confirmPassword: '12345679' }, 'Passwords do not match'],
    [{ heliusUrl: ' ', quicknodeUrl: '\t' }, 'Please enter at least one RPC endpoint (Helius or QuickNode)'],
    [{ password: '12345678', confirmPassword: '12345678' }, null],
    // Spaces count for the length.
    [{ password: '       8', confirmPassword: '       8' }, null],
    [{ heliusUrl: '', quicknodeUrl: 'https://x.solana-mainnet.quiknode.pro/k/' }, null],
  ])('setup with %o: %s', (fields, problem) => {
    expect(setupProblem({ ...SETUP, ...fields })).toBe(problem);
  });

  it.each([
    [['1234567', '1234567'], 'Password must be at least 8 characters'],
    [['12345678', '87654321'], 'Passwords do not match'],
    [['12345678', '12345678'], null],
  ])('migration with %o: %s', ([password, confirm], problem) => {
    expect(migrationProblem(password, confirm)).toBe(problem);
  });

  it.each([
    [[' ', '12345678', '12345678'], 'Please enter your current password'],
    [['old', '1234567', '1234567'], 'New password must be at least 8 characters'],
    [['old', '12345678', '1234567x'], 'New passwords do not match'],
    [['old', '12345678', '12345678'], null],
  ])('password change with %o: %s', ([old, next, confirm], problem) => {
    expect(passwordChangeProblem(old, next, confirm)).toBe(problem);
  });

  it('asks for one endpoint at least', () => {
    expect(rpcProblem('  ', '')).toBe('At least one RPC endpoint (Helius or QuickNode) is required');
    expect(rpcProblem('', 'https://x/')).toBeNull();
  });
});

describe('wallet balance', () => {
  it.each([
    [{ total_lamports: 2_500_000_000 }, '2.5000 SOL'],
    [{ sol_balance: 0, total_lamports: 2_500_000_000 }, '2.5000 SOL'],
    [{ sol_balance: 1.23456 }, '1.2346 SOL'],
    [{ balance: '750000000' }, '0.7500 SOL'],
    [{ balance: '0' }, '0.0000 SOL'],
    [{}, '0.0000 SOL'],
    [null, '0.0000 SOL'],
  ])('%o reads %s', (info, text) => {
    expect(balanceText(info)).toBe(text);
  });

  it('names the last sync in local time, or Never', () => {
    const at = Date.UTC(2026, 0, 2, 12, 0, 0);
    expect(lastSyncText({ last_rpc_sync: at })).toBe(new Date(at).toLocaleString());
    expect(lastSyncText({ lastSync: at / 1000 })).toBe(new Date(at).toLocaleString());
    expect(lastSyncText({ sol_balance: 1 })).toBe('Never');
    expect(lastSyncText(null)).toBe('Never');
  });
});
