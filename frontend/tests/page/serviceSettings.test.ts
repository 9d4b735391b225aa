import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { holdPageTime, usePageSessions } from './browser';
import { answerSettings, openSettings } from './settingsFixtures';

const current = usePageSessions(async ({ bridge }) => answerSettings(bridge));

const telegram = (page: Page) => page.locator('.telegram-settings');
// The toaster's notice area, where the Telegram section reports.
const notice = (page: Page, text: string) => page.locator('[role="status"]', { hasText: text });
const card = (page: Page, service: string) => page.locator(`.ai-key-card[data-service="${service}"]`);

describe('Telegram settings', () => {
  it('asks for both fields, sends them trimmed, then offers a test and the switch-off', async () => {
    const { bridge, page } = current();
    bridge.answer('setup_telegram_notifications', () => 'Telegram notifications enabled successfully. Test message sent!');
    bridge.answer('test_telegram_notification', () => {
      throw 'Telegram API error: Forbidden: bot was blocked by the user';
    });
    bridge.answer('disable_telegram_notifications', () => 'Telegram notifications disabled');
    await openSettings(current());
    const enable = telegram(page).getByRole('button', { name: '✅ Enable Notifications' });
    expect(await enable.isDisabled()).toBe(true);
    await telegram(page).locator('#botToken').fill(' 123456:ABCdef ');
    await telegram(page).locator('#chatId').fill('   ');
    await enable.click();
    await notice(page, 'Please fill in both Bot Token and Chat ID').waitFor();
    expect(bridge.callsOf('setup_telegram_notifications')).toEqual([]);

    await telegram(page).locator('#chatId').fill(' 42 ');
    await enable.click();
    await notice(page, '✅ Telegram notifications enabled and saved!').waitFor();
    expect(bridge.callsOf('setup_telegram_notifications').map((c) => c.args)).toEqual([{ botToken: '123456:ABCdef', chatId: '42' }]);
    await telegram(page).getByText('✅ Telegram notifications are enabled').waitFor();

    await telegram(page).getByRole('button', { name: '📨 Send Test' }).click();
    await notice(page, '❌ Failed to send test: Telegram API error: Forbidden: bot was blocked by the user').waitFor();
    await telegram(page).getByRole('button', { name: '🔕 Disable' }).click();
    await notice(page, 'Telegram notifications disabled and config removed').waitFor();
    expect(await telegram(page).locator('#botToken').inputValue()).toBe('');
    expect(await telegram(page).locator('#chatId').inputValue()).toBe('');
  });

  it('shows the stored bot and reports a refused setup', async () => {
    const { bridge, page } = current();
    bridge.answer('get_telegram_config', () => ({ bot_token: '123456:ABCdef', chat_id: '42', is_configured: true }));
    bridge.answer('setup_telegram_notifications', () => {
      throw 'Telegram API error: Unauthorized';
    });
    await openSettings(current());
    await expect.poll(() => telegram(page).locator('#chatId').inputValue()).toBe('42');
    expect(await telegram(page).locator('#botToken').getAttribute('type')).toBe('password');
    await telegram(page).getByRole('button', { name: '✅ Enable Notifications' }).click();
    await notice(page, '❌ Failed to setup Telegram: Telegram API error: Unauthorized').waitFor();
    expect(await telegram(page).getByText('✅ Telegram notifications are enabled').count()).toBe(0);
  });
});

describe('AI key cards', () => {
  it('saves all three fields as they stand, and tests the typed key', async () => {
    const { bridge, page } = current();
    bridge.answer('get_ai_api_keys', () => ({ anthropic: 'sk-ant-saved', gemini: '', openai: '' }));
    bridge.answer('save_ai_api_keys', () => null);
    bridge.answer('test_ai_api_key', (args) => (args.service === 'gemini' ? { success: true, message: 'Gemini API key is valid' } : { success: false }));
    await openSettings(current());
    await expect.poll(() => card(page, 'anthropic').locator('input').inputValue()).toBe('sk-ant-saved');
    expect(await card(page, 'anthropic').getByRole('button', { name: 'Save' }).count()).toBe(0);

    await card(page, 'openai').locator('input').fill('sk-typed-not-saved');
    await card(page, 'gemini').locator('input').fill('AIza-new');
    await card(page, 'gemini').getByRole('button', { name: 'Save' }).click();
    await card(page, 'gemini').getByText('API key saved successfully').waitFor();
    expect(bridge.callsOf('save_ai_api_keys').map((c) => c.args)).toEqual([
      { keys: { openai: 'sk-typed-not-saved', anthropic: 'sk-ant-saved', gemini: 'AIza-new' } },
    ]);
    expect(await card(page, 'gemini').getByRole('button', { name: 'Save' }).count()).toBe(0);
    expect(await card(page, 'openai').getByRole('button', { name: 'Save' }).count()).toBe(1);

    await card(page, 'gemini').getByRole('button', { name: 'Test' }).click();
    await card(page, 'gemini').getByText('Gemini API key is valid').waitFor();
    await card(page, 'openai').getByRole('button', { name: 'Test' }).click();
    await card(page, 'openai').getByText('API key test failed', { exact: true }).waitFor();
    expect(bridge.callsOf('test_ai_api_key').map((c) => c.args)).toEqual([
      { service: 'gemini', apiKey: 'AIza-new' },
      { service: 'openai', apiKey: 'sk-typed-not-saved' },
    ]);
  });

  it('refuses to test spaces, removes a key, and clears each card message after 5 s', async () => {
    const { bridge, page } = current();
    bridge.answer('get_ai_api_keys', () => ({ anthropic: 'sk-ant-saved', gemini: '', openai: '' }));
    bridge.answer('save_ai_api_keys', () => null);
    bridge.answer('test_ai_api_key', () => {
      throw 'Anthropic API key invalid (status: 401): invalid x-api-key';
    });
    await holdPageTime(page);
    await openSettings(current());
    const anthropic = card(page, 'anthropic');
    await expect.poll(() => anthropic.locator('input').inputValue()).toBe('sk-ant-saved');
    await anthropic.getByRole('button', { name: 'Test' }).click();
    await anthropic.getByText('API key test failed: Anthropic API key invalid (status: 401): invalid x-api-key').waitFor();

    await card(page, 'openai').locator('input').fill('   ');
    await card(page, 'openai').getByRole('button', { name: 'Test' }).click();
    await card(page, 'openai').getByText('Please enter an API key to test').waitFor();
    expect(bridge.callsOf('test_ai_api_key')).toHaveLength(1);
    await card(page, 'openai').locator('input').fill('');

    expect(await anthropic.getByLabel('Key set').count()).toBe(1);
    await anthropic.getByRole('button', { name: 'Remove key' }).click();
    await anthropic.getByText('API key removed successfully').waitFor();
    expect(bridge.callsOf('save_ai_api_keys').map((c) => c.args)).toEqual([{ keys: { openai: '', anthropic: '', gemini: '' } }]);
    expect(await anthropic.locator('input').inputValue()).toBe('');
    expect(await anthropic.getByRole('button', { name: 'Remove key' }).count()).toBe(0);
    expect(await anthropic.getByLabel('No key').count()).toBe(1);

    await page.clock.runFor(5_000);
    await anthropic.locator('.ai-key-message').waitFor({ state: 'detached' });
    expect(await card(page, 'openai').locator('.ai-key-message').count()).toBe(0);
  });

  it('keeps Save on show and the page usable when a save fails', async () => {
    const { bridge, page } = current();
    // A stored key shows once the keys are read: typed before then, the read would overwrite it.
    bridge.answer('get_ai_api_keys', () => ({ anthropic: '', gemini: '', openai: 'sk-old' }));
    bridge.answer('save_ai_api_keys', () => {
      throw 'Failed to save OpenAI API key: database is locked';
    });
    await openSettings(current());
    await expect.poll(() => card(page, 'openai').locator('input').inputValue()).toBe('sk-old');
    await card(page, 'openai').locator('input').fill('sk-new');
    await card(page, 'openai').getByRole('button', { name: 'Save' }).click();
    await card(page, 'openai').getByText('Failed to save API key: Failed to save OpenAI API key: database is locked').waitFor();
    expect(await card(page, 'openai').getByRole('button', { name: 'Save' }).isEnabled()).toBe(true);
    await page.locator('.settings-busy').waitFor({ state: 'detached' });
    await page.getByText('API keys are stored locally. They are only used to communicate with the respective AI services for trading analysis.').waitFor();
  });
});
