import type { Page } from 'playwright-core';
import type { MockBridge } from '../mock-bridge/server';
import { answerStartup, type Session } from './browser';

export const CONFIG_DIR = '/home/trader/.local/share/Quorvel';
export const DB_PATH = '/home/trader/.local/share/Quorvel/quorvel.db';

// A set-up machine without a wallet, Telegram bot or AI key.
export function answerSettings(bridge: MockBridge): void {
  answerStartup(bridge, false);
  bridge.answer('get_current_config', () => ({
    db_path: DB_PATH,
    has_encrypted_key: false,
    has_legacy_key: false,
    helius_rpc: 'https://mainnet.helius-rpc.com/?api-key=k1',
    quicknode_rpc: '',
  }));
  bridge.answer('get_config_directory_path', () => CONFIG_DIR);
  bridge.answer('get_database_stats_detailed', () => ({ tokens: 12345, transactions: 1234567, db_size: '12.34 MB' }));
  bridge.answer('get_ai_api_keys', () => ({ anthropic: '', gemini: '', openai: '' }));
  bridge.answer('get_encryption_status', () => ({ has_encrypted_key: false, has_legacy_key: false, public_key: null }));
  bridge.answer('get_wallet_balance', () => ({ mode: 'SIMULATION', sol_balance: 10 }));
  bridge.answer('get_telegram_config', () => ({ bot_token: '', chat_id: '', is_configured: false }));
  bridge.answer('is_telegram_enabled', () => false);
  bridge.answer('update_rpc_settings', (args) => {
    for (const [name, url] of [['Helius', args.heliusRpc], ['QuickNode', args.quicknodeRpc]] as const) {
      if (typeof url === 'string' && url.trim() !== '' && !url.startsWith('https://')) throw `${name} RPC URL must start with https://`;
    }
    return 'RPC settings updated successfully';
  });
}

export async function openSettings({ bridge, page }: Session): Promise<Page> {
  await page.goto(bridge.url);
  await page.locator('.sidebar').waitFor();
  await page.getByRole('button', { name: 'Configure application preferences' }).click();
  await page.locator('.page-card-title', { hasText: 'Settings' }).waitFor();
  return page;
}
