import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { StartupUnlock } from '../../src/frame/StartupUnlock';
import { fakeBridge } from './fakeBridge';

const REAL = { buy_amount_sol: 0.1, trading_mode: 'real', trading_enabled: true, max_concurrent_trades: 3 };
const TITLE = '🔐 🔓 Unlock Wallet for Real Trading';

// Lets every answer already given reach the component.
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

async function start(global: Record<string, unknown>, needsUnlock = true) {
  fakeBridge.answer('get_trading_configuration', () => ({ global_config: global, active_strategy: 'momentum' }));
  fakeBridge.answer('check_wallet_unlock_status', () => ({ is_unlocked: !needsUnlock, needs_unlock: needsUnlock, public_key: null }));
  render(<StartupUnlock />);
  await settle();
}

function typeAndUnlock(password: string) {
  fireEvent.change(screen.getByPlaceholderText('Enter password...'), { target: { value: password } });
  fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
}

describe('start-up wallet unlock', () => {
  it.each([
    { case: 'simulation mode', global: { ...REAL, trading_mode: 'simulation' }, needsUnlock: true, checks: 0 },
    { case: 'real mode with an unlocked wallet', global: REAL, needsUnlock: false, checks: 1 },
  ])('asks nothing in $case', async ({ global, needsUnlock, checks }) => {
    await start(global, needsUnlock);
    expect(screen.queryByText(TITLE)).toBeNull();
    expect(fakeBridge.callsOf('check_wallet_unlock_status')).toHaveLength(checks);
  });

  it('asks for the password in real mode and closes once the wallet is unlocked', async () => {
    await start(REAL);
    expect(screen.getByText(TITLE)).toBeTruthy();
    expect(screen.getByText('Your app is in real trading mode. Please enter your wallet password to unlock it:')).toBeTruthy();
    fakeBridge.answer('unlock_wallet_for_trading', () => null);
    typeAndUnlock('hunter2');
    await settle();
    expect(fakeBridge.callsOf('unlock_wallet_for_trading')).toEqual([
      { cmd: 'unlock_wallet_for_trading', args: { password: 'hunter2' } },
    ]);
    expect(screen.queryByText(TITLE)).toBeNull();
  });

  it('stays open on a refused unlock, as when no wallet is configured', async () => {
    await start(REAL);
    fakeBridge.answer('unlock_wallet_for_trading', () => {
      throw 'No encrypted private key found';
    });
    typeAndUnlock('hunter2');
    await settle();
    expect(screen.getByText('Failed to unlock wallet')).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('❌ [STARTUP] Failed to unlock wallet:', 'No encrypted private key found');
  });

  it.each([
    { case: 'accepted', answer: () => null, console: [] },
    {
      case: 'refused',
      answer: () => {
        throw 'Cannot switch trading mode while 2 trades are open';
      },
      console: [['Failed to switch to simulation mode:', 'Cannot switch trading mode while 2 trades are open']],
    },
  ])('saves the whole start-up configuration in simulation mode on Cancel ($case)', async ({ answer, console: lines }) => {
    await start(REAL);
    fakeBridge.answer('update_global_trading_config', answer);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(screen.queryByText(TITLE)).toBeNull();
    expect(fakeBridge.callsOf('update_global_trading_config')).toEqual([
      { cmd: 'update_global_trading_config', args: { config: { ...REAL, trading_mode: 'simulation' } } },
    ]);
    expect(vi.mocked(console.error).mock.calls).toEqual(lines);
  });

  it.each(['get_trading_configuration', 'check_wallet_unlock_status'])('opens nothing when %s fails', async (failing) => {
    fakeBridge.answer('get_trading_configuration', () => ({ global_config: REAL }));
    fakeBridge.answer('check_wallet_unlock_status', () => ({ needs_unlock: true }));
    fakeBridge.answer(failing, () => {
      throw 'App not initialized';
    });
    render(<StartupUnlock />);
    await settle();
    expect(screen.queryByText(TITLE)).toBeNull();
    expect(console.error).toHaveBeenCalledWith('❌ [STARTUP] Failed to check wallet unlock status:', 'App not initialized');
  });
});

