import { useEffect, useState } from 'react';
import toast from 'react-hot-toast';
import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';

interface TelegramConfig {
  is_configured?: boolean;
  bot_token?: string;
  chat_id?: string;
}

export function TelegramSettings() {
  const [botToken, setBotToken] = useState('');
  const [chatId, setChatId] = useState('');
  const [enabled, setEnabled] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let attached = true;
    invoke<TelegramConfig>('get_telegram_config').then(
      (config) => {
        if (!attached || config?.is_configured !== true) return;
        setBotToken(config.bot_token ?? '');
        setChatId(config.chat_id ?? '');
      },
      (failure) => console.error('Failed to load Telegram config:', failure),
    );
    invoke<boolean>('is_telegram_enabled').then(
      (on) => attached && setEnabled(on === true),
      (failure) => console.error('Failed to check Telegram status:', failure),
    );
    return () => {
      attached = false;
    };
  }, []);

  // One action at a time; its outcome goes to the notice area.
  async function act(command: string, args: Record<string, unknown>, done: string, failed: string, after?: () => void) {
    setBusy(true);
    try {
      await invoke(command, args);
      toast.success(done);
      after?.();
    } catch (failure) {
      toast.error(`${failed}${failureText(failure)}`);
    } finally {
      setBusy(false);
    }
  }

  const enable = () => {
    if (botToken.trim() === '' || chatId.trim() === '') {
      toast.error('Please fill in both Bot Token and Chat ID');
      return;
    }
    const args = { botToken: botToken.trim(), chatId: chatId.trim() };
    void act('setup_telegram_notifications', args, '✅ Telegram notifications enabled and saved!', '❌ Failed to setup Telegram: ', () =>
      setEnabled(true),
    );
  };

  const sendTest = () =>
    act('test_telegram_notification', {}, '✅ Test notification sent! Check your Telegram.', '❌ Failed to send test: ');

  const disable = () =>
    act('disable_telegram_notifications', {}, 'Telegram notifications disabled and config removed', 'Failed to disable: ', () => {
      setEnabled(false);
      setBotToken('');
      setChatId('');
    });

  return (
    <div className="telegram-settings">
      <h3>📱 Telegram Notifications</h3>
      <p className="telegram-line">Get instant notifications for all closed trades with P&amp;L stats and session analytics</p>
      {enabled ? (
        <>
          <div className="telegram-badge">✅ Telegram notifications are enabled</div>
          <div className="telegram-actions">
            <button type="button" className="telegram-btn telegram-btn-primary" disabled={busy} onClick={() => void sendTest()}>
              {busy ? 'Sending...' : '📨 Send Test'}
            </button>
            <button type="button" className="telegram-btn telegram-btn-danger" disabled={busy} onClick={() => void disable()}>
              {busy ? 'Disabling...' : '🔕 Disable'}
            </button>
          </div>
        </>
      ) : (
        <>
          <div className="telegram-instructions">
            <strong>Setup Instructions:</strong>
            <ol>
              <li>
                Open Telegram and search for <code>@BotFather</code>
              </li>
              <li>
                Send <code>/newbot</code> and follow the instructions
              </li>
              <li>Copy your Bot Token</li>
              <li>
                Search for <code>@userinfobot</code> and get your Chat ID
              </li>
            </ol>
          </div>
          <label className="telegram-field" htmlFor="botToken">
            Bot Token
          </label>
          <input
            id="botToken"
            type="password"
            placeholder="123456789:ABCdefGHIjklMNOpqrsTUVwxyz"
            value={botToken}
            disabled={busy}
            onChange={(event) => setBotToken(event.target.value)}
          />
          <label className="telegram-field" htmlFor="chatId">
            Chat ID
          </label>
          <input
            id="chatId"
            type="text"
            placeholder="123456789"
            value={chatId}
            disabled={busy}
            onChange={(event) => setChatId(event.target.value)}
          />
          <button
            type="button"
            className="telegram-btn telegram-btn-primary telegram-btn-wide"
            disabled={busy || botToken === '' || chatId === ''}
            onClick={enable}
          >
            {busy ? 'Setting up...' : '✅ Enable Notifications'}
          </button>
        </>
      )}
    </div>
  );
}
