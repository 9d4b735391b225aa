import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TradingConfigModal } from '../../src/trading/config/TradingConfigModal';
import { fakeBridge } from './fakeBridge';

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

// A stored configuration as the back end answers it.
const GLOBAL = {
  buy_amount_sol: 0.1,
  max_trades_per_token: 1,
  max_concurrent_trades: 3,
  stop_loss_pct: 20,
  take_profit: { mode: 'sell_all', sell_all_at_pct: 50, steps: [] },
  trading_mode: 'simulation',
  execution_mode: 'local',
  trading_enabled: true,
  max_age_minutes: 500,
  max_total_sol_at_risk: 5,
  trailing_stop_enabled: false,
  slippage_percentage: 20,
  max_spread_percentage: 10,
  timeframe_mode: 'timeframe',
  timeframe_seconds: 5,
  manual_trades_auto_sell_enabled: true,
};

let stored: Record<string, unknown>;

beforeEach(() => {
  stored = { global_config: structuredClone(GLOBAL), active_strategy: 'bollinger', strategy_configs: {} };
  fakeBridge.answer('get_trading_configuration', () => structuredClone(stored));
  fakeBridge.answer('list_available_strategies', () => ['bollinger']);
  fakeBridge.answer('get_complete_state', () => ({ mode: 'simulation', balanceSol: 1 }));
  fakeBridge.answer('get_encryption_status', () => ({ has_encrypted_key: false, public_key: null }));
  fakeBridge.answer('count_open_trades', () => 0);
  fakeBridge.answer('update_global_trading_config', (args) => {
    stored = { ...stored, global_config: args.config };
    return null;
  });
});

async function openDialog(onClose = vi.fn()) {
  render(<TradingConfigModal open onClose={onClose} />);
  await settle();
  await screen.findByText('Global Trading Parameters');
  return onClose;
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const saved = () => fakeBridge.callsOf('update_global_trading_config').map((c) => c.args.config as Record<string, unknown>);

async function type(label: string, value: string) {
  fireEvent.change(field(label), { target: { value } });
  await settle();
}

async function click(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
}

describe('trading configuration dialog frame', () => {
  it('shows the loading frame, then the failure of the load', async () => {
    fakeBridge.answer('get_trading_configuration', () => Promise.reject('Database not available'));
    render(<TradingConfigModal open onClose={vi.fn()} />);
    expect(screen.getByText('Loading configuration...')).toBeTruthy();
    await settle();
    expect(screen.getByText('Failed to load configuration: Database not available')).toBeTruthy();
  });

  it('closes from the background and the close button, not from a click inside', async () => {
    const onClose = await openDialog();
    fireEvent.click(screen.getByText('Global Trading Parameters'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.click(document.querySelector('.config-modal-overlay')!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('renders nothing while not open', () => {
    const { container } = render(<TradingConfigModal open={false} onClose={vi.fn()} />);
    expect(container.innerHTML).toBe('');
  });
});

describe('global settings form', () => {
  it('starts from its own defaults when the stored answer has none, and saves them whole', async () => {
    stored = { active_strategy: 'bollinger', strategy_configs: {} };
    await openDialog();
    await click('Save Global Settings');
    expect(saved()).toEqual([
      {
        buy_amount_sol: 0.1,
        max_trades_per_token: 3,
        max_concurrent_trades: 10,
        stop_loss_pct: 15,
        trailing_stop_enabled: true,
        trailing_retrace_pct: 50,
        min_trailing_protection: 3,
        min_profit_for_trailing: 35,
        take_profit: { mode: 'sell_all', sell_all_at_pct: 50, steps: [{ profit_pct: 0, sell_percentage: 0 }] },
        trading_mode: 'simulation',
        execution_mode: 'local',
        trading_enabled: true,
        slippage_percentage: 20,
        timeframe_mode: 'live',
        timeframe_seconds: 1,
        manual_trades_auto_sell_enabled: true,
      },
    ]);
  });

  it.each([
    { label: 'Timeframe Duration (seconds)', typed: '0', key: 'timeframe_seconds', stores: 1 },
    { label: 'Timeframe Duration (seconds)', typed: '500', key: 'timeframe_seconds', stores: 300 },
    { label: 'Timeframe Duration (seconds)', typed: '', key: 'timeframe_seconds', stores: 1 },
    { label: 'Timeframe Duration (seconds)', typed: '7.9', key: 'timeframe_seconds', stores: 7 },
    { label: 'Max Spread (%)', typed: '', key: 'max_spread_percentage', stores: 10 },
    { label: 'Max Trades per Token', typed: '', key: 'max_trades_per_token', stores: 1 },
    { label: 'Max Trades per Token', typed: '2.7', key: 'max_trades_per_token', stores: 2 },
    { label: 'Max Concurrent Trades', typed: '', key: 'max_concurrent_trades', stores: 1 },
    { label: 'Stop Loss (%)', typed: '', key: 'stop_loss_pct', stores: 0 },
    { label: 'Buy Amount (SOL)', typed: '', key: 'buy_amount_sol', stores: 0 },
    { label: 'Buy Amount (SOL)', typed: '0.25', key: 'buy_amount_sol', stores: 0.25 },
  ])('$label typed "$typed" stores $stores', async ({ label, typed, key, stores }) => {
    await openDialog();
    await type(label, typed);
    await click('Save Global Settings');
    expect(saved()[0]).toEqual({ ...GLOBAL, take_profit: { ...GLOBAL.take_profit, steps: [{ profit_pct: 0, sell_percentage: 0 }] }, [key]: stores });
  });

  it('shows the clamped time frame once the field is left', async () => {
    await openDialog();
    await type('Timeframe Duration (seconds)', '500');
    fireEvent.blur(field('Timeframe Duration (seconds)'));
    expect(field('Timeframe Duration (seconds)').value).toBe('300');
    expect(screen.getByText(/^Each candle represents 300 seconds/)).toBeTruthy();
  });

  it('edits the take-profit steps: the add button stops at 100 %, more than 100 % is flagged and still saved', async () => {
    await openDialog();
    await click('Partial Steps');
    expect(screen.getByText('Total sell percentage: 0%').textContent).toBe('Total sell percentage: 0% - 100% will remain');
    expect(screen.queryByRole('button', { name: 'Remove step 1' })).toBeNull();
    await type('Step 1 profit', '20');
    await type('Step 1 sell', '30');
    await click('+ Add Step');
    await type('Step 2 profit', '50');
    await type('Step 2 sell', '70');
    expect(screen.getByText(/^Total sell percentage/).textContent).toBe('Total sell percentage: 100%');
    expect((screen.getByRole('button', { name: '+ Add Step' }) as HTMLButtonElement).disabled).toBe(true);
    await type('Step 1 sell', '60');
    await type('Step 2 sell', '60');
    expect(screen.getByText(/^Total sell percentage/).textContent).toBe('Total sell percentage: 120% - Exceeds 100%!');
    expect(screen.getByText('At +50% profit')).toBeTruthy();
    await click('Save Global Settings');
    expect(saved()[0].take_profit).toEqual({
      mode: 'partial_steps',
      sell_all_at_pct: 50,
      steps: [
        { profit_pct: 20, sell_percentage: 60 },
        { profit_pct: 50, sell_percentage: 60 },
      ],
    });
    await click('Remove step 1');
    expect(screen.queryByRole('button', { name: 'Remove step 1' })).toBeNull();
    expect(field('Step 1 profit').value).toBe('50');
  });

  it('selects a zero step value when the field is entered', async () => {
    await openDialog();
    await click('Partial Steps');
    const input = field('Step 1 profit');
    const select = vi.spyOn(input, 'select');
    fireEvent.focus(input);
    expect(select).toHaveBeenCalled();
  });

  it('shows a save for 4 s, and a failed save with its text', async () => {
    await openDialog();
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save Global Settings' })));
    expect(screen.getByRole('status').textContent).toBe('Configuration saved successfully');
    act(() => vi.advanceTimersByTime(3999));
    expect(screen.queryByRole('status')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
    fakeBridge.answer('update_global_trading_config', () => Promise.reject('Invalid global config format: missing key'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save Global Settings' })));
    await act(async () => vi.advanceTimersByTime(0));
    expect(screen.getByRole('status').textContent).toBe('Failed to save configuration: Invalid global config format: missing key');
  });

  it('replaces unsaved edits with the stored values on config-updated', async () => {
    await openDialog();
    await type('Buy Amount (SOL)', '0.7');
    stored = { ...stored, global_config: { ...GLOBAL, buy_amount_sol: 0.3 } };
    act(() => fakeBridge.emit('config-updated', { buy_amount_sol: 0.3 }));
    await settle();
    await screen.findByText('Global Trading Parameters');
    expect(field('Buy Amount (SOL)').value).toBe('0.3');
  });
});

describe('trading mode tab', () => {
  async function openModeTab() {
    await openDialog();
    await click('Trading Mode');
  }

  it('saves the Trading Enabled switch at once and reloads', async () => {
    await openModeTab();
    const loads = fakeBridge.callsOf('get_trading_configuration').length;
    fireEvent.click(field('Trading Enabled'));
    await settle();
    expect(saved()).toEqual([{ ...GLOBAL, take_profit: { ...GLOBAL.take_profit, steps: [{ profit_pct: 0, sell_percentage: 0 }] }, trading_enabled: false }]);
    expect(fakeBridge.callsOf('get_trading_configuration').length).toBeGreaterThan(loads);
    await screen.findByText('Trading disabled');
  });

  it('shows the refusal of a mode switch after "❌ " and keeps the mode', async () => {
    stored = { ...stored, global_config: { ...GLOBAL, trading_mode: 'real' } };
    fakeBridge.answer('get_complete_state', () => ({ mode: 'real' }));
    const refusal = 'Cannot switch trading mode while you have 1 open trade(s). Please close all trades and disable trading before switching modes.';
    fakeBridge.answer('update_global_trading_config', () => Promise.reject(refusal));
    await openModeTab();
    expect(screen.getByText('⚠️ Real money trading - be careful!')).toBeTruthy();
    await click('Simulation');
    await screen.findByText(`❌ ${refusal}`);
    expect(within(document.querySelector('.config-notification')!).getByText(refusal)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Real Trading' }).className).toContain('active');
  });

  it('switches to simulation and says so', async () => {
    stored = { ...stored, global_config: { ...GLOBAL, trading_mode: 'real' } };
    await openModeTab();
    await click('Simulation');
    await screen.findByText('Switched to simulation mode (saved to database)');
    expect(saved().map((c) => c.trading_mode)).toEqual(['simulation']);
    expect(screen.getByText('Safe mode - no real trades executed')).toBeTruthy();
  });
});
