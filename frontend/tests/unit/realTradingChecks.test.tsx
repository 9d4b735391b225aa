import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TradingConfigModal } from '../../src/trading/config/TradingConfigModal';
import { tosAccepted } from '../../src/trading/realTrading/validation';
import { fakeBridge } from './fakeBridge';

const KEY = 'WaLLeT1111111111111111111111111111111111111';
const GLOBAL = {
  buy_amount_sol: 0.1,
  max_trades_per_token: 1,
  max_concurrent_trades: 3,
  stop_loss_pct: 20,
  take_profit: { mode: 'sell_all', sell_all_at_pct: 50, steps: [{ profit_pct: 10, sell_percentage: 100 }] },
  trading_mode: 'simulation',
  trading_enabled: true,
};

const ACCEPTED = JSON.stringify({ accepted: true, at: 1, public_key: KEY });

let unlocked: boolean;
let acceptance: string | null;

beforeEach(() => {
  unlocked = true;
  acceptance = ACCEPTED;
  fakeBridge.answer('get_trading_configuration', () => ({ global_config: structuredClone(GLOBAL), active_strategy: 'bollinger', strategy_configs: {} }));
  fakeBridge.answer('list_available_strategies', () => ['bollinger']);
  fakeBridge.answer('get_complete_state', () => ({ mode: 'simulation' }));
  fakeBridge.answer('count_open_trades', () => 0);
  fakeBridge.answer('get_encryption_status', () => ({ has_encrypted_key: true, public_key: KEY }));
  fakeBridge.answer('check_wallet_unlock_status', () => ({ is_unlocked: unlocked, needs_unlock: !unlocked, public_key: unlocked ? KEY : null }));
  fakeBridge.answer('get_config', () => acceptance);
  fakeBridge.answer('update_config', (args) => {
    acceptance = args.value as string;
    return null;
  });
  fakeBridge.answer('update_global_trading_config', () => null);
});

// Each test waits for the outcome it expects.
async function switchToReal() {
  render(<TradingConfigModal open onClose={vi.fn()} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Trading Mode' }));
  fireEvent.click(screen.getByRole('button', { name: 'Real Trading' }));
}

const savedModes = () => fakeBridge.callsOf('update_global_trading_config').map((c) => (c.args.config as { trading_mode: string }).trading_mode);
const notice = () => document.querySelector('.config-notification')?.textContent;

describe('the stored risk-notice acceptance', () => {
  it.each([
    { stored: ACCEPTED, accepted: true },
    { stored: '{"accepted":true}', accepted: true },
    { stored: '{"accepted":false}', accepted: false },
    { stored: '{"accepted":"true"}', accepted: false },
    { stored: 'yes', accepted: false },
    { stored: '', accepted: false },
    { stored: null, accepted: false },
    { stored: '[true]', accepted: false },
  ])('$stored counts as accepted: $accepted', ({ stored, accepted }) => {
    expect(tosAccepted(stored)).toBe(accepted);
  });
});

describe('switching to real trading', () => {
  it('saves at once for an unlocked, configured wallet whose notice is accepted', async () => {
    await switchToReal();
    await screen.findByText('Switched to real trading mode (trading enabled)');
    expect(savedModes()).toEqual(['real']);
    expect(fakeBridge.callsOf('get_config').map((c) => c.args)).toEqual([{ key: `accepted_tos_v1:${KEY}` }]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it.each([
    { case: 'no record', stored: null },
    { case: 'a record that is not JSON', stored: 'accepted' },
    { case: 'a record not accepted', stored: '{"accepted":false}' },
  ])('asks for the notice with $case, stores the acceptance before the real mode', async ({ stored }) => {
    acceptance = stored;
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    await switchToReal();
    expect((await screen.findByRole('dialog', { name: 'Terms of Service - Risk Notice' })).textContent).toContain(
      'QUORVEL – RISK NOTICE & USER RESPONSIBILITY AGREEMENT',
    );
    expect(savedModes()).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'I Accept - Enable Real Trading' }));
    await screen.findByText('Terms accepted - Real trading mode enabled');
    const order = fakeBridge.calls.map((c) => c.cmd).filter((cmd) => cmd === 'update_config' || cmd === 'update_global_trading_config');
    expect(order).toEqual(['update_config', 'update_global_trading_config']);
    expect(fakeBridge.callsOf('update_config')[0].args).toEqual({
      key: `accepted_tos_v1:${KEY}`,
      value: JSON.stringify({ accepted: true, at: 1_700_000_000_000, public_key: KEY }),
    });
    expect(savedModes()).toEqual(['real']);
    expect(screen.queryByRole('dialog', { name: 'Terms of Service - Risk Notice' })).toBeNull();
  });

  it('stays in simulation when the notice is declined', async () => {
    acceptance = null;
    await switchToReal();
    fireEvent.click(await screen.findByRole('button', { name: 'Decline' }));
    await screen.findByText('You must accept the Terms of Service to enable real trading');
    expect(savedModes()).toEqual([]);
    expect(fakeBridge.callsOf('update_config')).toEqual([]);
    expect(screen.getByRole('button', { name: 'Simulation' }).className).toContain('active');
  });

  it('unlocks a locked wallet: a wrong password keeps the prompt, the right one saves real mode for good', async () => {
    unlocked = false;
    fakeBridge.answer('unlock_wallet_for_trading', (args) => {
      if (args.password !== 'right') return Promise.reject('Invalid password');
      unlocked = true;
      return 'Wallet unlocked';
    });
    await switchToReal();
    const alert = await screen.findByRole('alertdialog', { name: 'Real Trading Disabled' });
    expect(alert.textContent).toContain('Wallet is locked. Please enter your password to unlock it.');
    fireEvent.click(screen.getByRole('button', { name: 'Unlock Wallet' }));
    const prompt = screen.getByRole('dialog', { name: 'Unlock Wallet for Trading' });
    expect(prompt.textContent).toContain('Enter your wallet password to unlock trading session:');

    fireEvent.change(screen.getByPlaceholderText('Enter password...'), { target: { value: 'wrong' } });
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    await screen.findByText('Failed to unlock wallet');
    expect(screen.getByRole('alertdialog').textContent).toContain('Wallet is locked.');

    vi.useFakeTimers();
    fireEvent.change(screen.getByPlaceholderText('Enter password...'), { target: { value: 'right' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Unlock' })));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(fakeBridge.callsOf('unlock_wallet_for_trading').map((c) => c.args)).toEqual([{ password: 'wrong' }, { password: 'right' }]);
    expect(savedModes()).toEqual(['real']);
    expect(screen.queryByRole('dialog', { name: 'Unlock Wallet for Trading' })).toBeNull();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(notice()).toBe('✅ Real trading enabled!');
  });

  it('offers the wallet settings when no wallet is configured', async () => {
    fakeBridge.answer('get_encryption_status', () => ({ has_encrypted_key: false, public_key: null }));
    // A failed unlock check alone refuses nothing: the wallet check decides.
    fakeBridge.answer('check_wallet_unlock_status', () => Promise.reject('internal error'));
    const requests: unknown[] = [];
    const listener = (event: Event) => requests.push((event as CustomEvent).detail);
    window.addEventListener('navigate-to-settings', listener);
    await switchToReal();
    expect((await screen.findByRole('alertdialog')).textContent).toContain('No wallet configured. Please set up your wallet in Settings.');
    fireEvent.click(screen.getByRole('button', { name: 'Configure Wallet' }));
    window.removeEventListener('navigate-to-settings', listener);
    expect(requests).toEqual([{ section: 'wallet' }]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(savedModes()).toEqual([]);
  });

  it('shows a refusal of the back end after "❌ "', async () => {
    const refusal = 'Terms of Service not accepted. You must accept the TOS before enabling real trading mode.';
    fakeBridge.answer('update_global_trading_config', () => Promise.reject(refusal));
    await switchToReal();
    await screen.findByText(`❌ ${refusal}`);
  });
});
