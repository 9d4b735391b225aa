import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TradingConfigModal } from '../../src/trading/config/TradingConfigModal';
import { controlOf, hintOf, labelOf, listedParameters, parseParameter } from '../../src/trading/strategy/generatedParameters';
import { fakeBridge } from './fakeBridge';

const GLOBAL = { buy_amount_sol: 0.1, take_profit: { mode: 'sell_all', sell_all_at_pct: 50, steps: [] }, trading_mode: 'simulation' };

let configs: Record<string, { entry_threshold: number; custom_params: Record<string, unknown> }>;
let active: string;
let openTrades: () => unknown;

beforeEach(() => {
  active = 'momentum';
  openTrades = () => 0;
  configs = {
    momentum: { entry_threshold: 45, custom_params: { momentum_threshold: 0, exit_momentum_threshold: 5 } },
    scalping: { entry_threshold: 35, custom_params: { scalp_score_threshold: 45 } },
    degen: {
      entry_threshold: 0,
      custom_params: { ignore_stop_loss: true, watch_list: ['a', 'b'], hold_minutes_max: 12, stop_loss_pct: 10 },
    },
    macd_score: { entry_threshold: 50, custom_params: { min_market_cap: 0, ignore_take_profit: true } },
  };
  fakeBridge.answer('get_trading_configuration', () => ({ global_config: GLOBAL, active_strategy: active, strategy_configs: structuredClone(configs) }));
  fakeBridge.answer('list_available_strategies', () => Object.keys(configs));
  fakeBridge.answer('get_complete_state', () => ({ mode: 'simulation' }));
  fakeBridge.answer('get_encryption_status', () => ({ has_encrypted_key: false }));
  fakeBridge.answer('count_open_trades', () => openTrades());
  fakeBridge.answer('set_active_strategy', (args) => {
    active = args.strategyName as string;
    return null;
  });
  fakeBridge.answer('get_strategy_config', (args) => structuredClone(configs[args.strategyName as string]));
  fakeBridge.answer('update_strategy_config', () => null);
  fakeBridge.answer('get_macd_config', () => ({ fast_period: 8, slow_period: 21, signal_period: 5, min_market_cap: 8000 }));
  fakeBridge.answer('update_macd_config', (args) => `MACD configuration updated: (${args.fastPeriod}, ${args.slowPeriod}, ${args.signalPeriod})`);
});

async function openStrategyTab() {
  render(<TradingConfigModal open onClose={vi.fn()} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Strategy Settings' }));
  await waitFor(() => expect((screen.getByLabelText('Active Strategy') as HTMLSelectElement).value).toBe(active));
  await waitFor(() => expect(fakeBridge.callsOf('count_open_trades')).toHaveLength(1));
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const savedStrategy = () => fakeBridge.callsOf('update_strategy_config').map((c) => c.args);

// Each test waits for the outcome it expects.
function choose(name: string) {
  fireEvent.change(screen.getByLabelText('Active Strategy'), { target: { value: name } });
}

describe('generated parameter list', () => {
  it('leaves out the internal keys and lists preferred keys first, then the rest alphabetically', () => {
    const keys = listedParameters({
      zeta: 1,
      min_obv_trend_strength_pct: 1,
      alpha: 1,
      max_buy_sell_ratio_1m: 1,
      stop_loss_pct: 1,
      max_age_minutes: 1,
      ignore_stop_loss: false,
    }).map(([key]) => key);
    expect(keys).toEqual(['ignore_stop_loss', 'max_buy_sell_ratio_1m', 'min_obv_trend_strength_pct', 'alpha', 'zeta']);
  });

  it.each([
    { key: 'require_fresh_macd_cross', value: 1, control: 'switch', label: 'Require Fresh Macd Cross', hint: 'Require fresh MACD green cross within max_candles_since_cross window' },
    { key: 'sell_only', value: 0, control: 'switch', label: 'Sell Only', hint: 'Numeric value' },
    { key: 'flag', value: true, control: 'switch', label: 'Flag', hint: 'Numeric value' },
    { key: 'tokens', value: ['a'], control: 'list', label: 'Tokens', hint: 'Numeric value' },
    { key: 'exit_ratio_pct', value: 2, control: 'number', label: 'Exit Ratio Pct', hint: 'Percentage value' },
    { key: 'hold_threshold', value: 2, control: 'number', label: 'Hold Threshold', hint: 'Score threshold' },
    { key: 'wait_minutes', value: 2, control: 'number', label: 'Wait Minutes', hint: 'Time in minutes' },
    { key: 'buy_ratio', value: 2, control: 'number', label: 'Buy Ratio', hint: 'Ratio multiplier' },
    { key: 'max_buy_sell_ratio', value: 2, control: 'number', label: 'Maximum Buy/Sell Ratio', hint: 'Maximum buy/sell ratio allowed. Values >1.5 may indicate pump manipulation' },
  ])('$key gets a $control labelled "$label"', ({ key, value, control, label, hint }) => {
    expect([controlOf(key, value), labelOf(key), hintOf(key)]).toEqual([control, label, hint]);
  });

  it.each([
    { key: 'wait_minutes', text: '7.8', stores: 7 },
    { key: 'min_market_cap', text: '1500.5', stores: 1500 },
    { key: 'buy_ratio', text: '1.25', stores: 1.25 },
    { key: 'buy_ratio', text: 'x', stores: 0 },
  ])('$key typed "$text" stores $stores', ({ key, text, stores }) => {
    expect(parseParameter(key, text)).toBe(stores);
  });

  it('draws a switch, a comma list and a whole-minutes field for a strategy without its own form', async () => {
    active = 'degen';
    await openStrategyTab();
    expect((document.getElementById('toggle-ignore_stop_loss') as HTMLInputElement).checked).toBe(true);
    expect(screen.queryByLabelText('Stop Loss Pct')).toBeNull();
    const list = field('Watch List');
    expect([list.value, list.placeholder]).toEqual(['a, b', 'Comma-separated values']);
    fireEvent.change(list, { target: { value: ' c , ,d,' } });
    const minutes = field('Hold Minutes Max');
    expect(minutes.step).toBe('1');
    expect(minutes.parentElement!.textContent).toContain('Time in minutes');
    fireEvent.change(minutes, { target: { value: '15.6' } });
    fireEvent.click(document.getElementById('toggle-ignore_stop_loss')!);
    fireEvent.click(screen.getByRole('button', { name: 'Save Strategy Settings' }));
    await screen.findByText('Strategy configuration saved successfully');
    expect(savedStrategy()).toEqual([
      {
        strategyName: 'degen',
        config: { entry_threshold: 0, custom_params: { ignore_stop_loss: false, watch_list: ['c', 'd'], hold_minutes_max: 15, stop_loss_pct: 10 } },
      },
    ]);
  });
});

describe('named strategy forms', () => {
  it('shows defaults for missing or zero parameters and stores a default for 0 or an empty field', async () => {
    await openStrategyTab();
    expect(field('Momentum Threshold').value).toBe('50');
    expect(field('Entry Score Threshold (0-100)').value).toBe('45');
    fireEvent.change(field('Momentum Threshold'), { target: { value: '0' } });
    fireEvent.change(field('Entry Score Threshold (0-100)'), { target: { value: '' } });
    fireEvent.change(field('Exit Momentum Threshold'), { target: { value: '2.5' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save Strategy Settings' }));
    await waitFor(() => expect(savedStrategy()).toHaveLength(1));
    expect(savedStrategy()[0].config).toEqual({ entry_threshold: 45, custom_params: { momentum_threshold: 50, exit_momentum_threshold: 2.5 } });
  });

  it('reports a failed save with its text', async () => {
    fakeBridge.answer('update_strategy_config', () => Promise.reject('Invalid strategy config format: bad'));
    await openStrategyTab();
    fireEvent.click(screen.getByRole('button', { name: 'Save Strategy Settings' }));
    await screen.findByText('Failed to save strategy configuration: Invalid strategy config format: bad');
  });
});

describe('changing the active strategy', () => {
  it('switches at once without open trades, and the new strategy fills the form', async () => {
    await openStrategyTab();
    choose('scalping');
    await screen.findByText('Switched to scalping strategy');
    expect(fakeBridge.callsOf('set_active_strategy').map((c) => c.args)).toEqual([{ strategyName: 'scalping' }]);
    expect(field('Scalp Score Threshold').value).toBe('45');
  });

  it('shuts the drop-down while the open trades are counted', async () => {
    await openStrategyTab();
    let answer!: (count: unknown) => void;
    openTrades = () => new Promise((resolve) => (answer = resolve));
    choose('scalping');
    const select = screen.getByLabelText('Active Strategy') as HTMLSelectElement;
    await waitFor(() => expect(fakeBridge.callsOf('count_open_trades')).toHaveLength(2));
    expect(select.disabled).toBe(true);
    await act(async () => answer(0));
    await screen.findByText('Switched to scalping strategy');
    expect(select.disabled).toBe(false);
  });

  it('asks first with two open trades: Cancel keeps the strategy, Switch Strategy Only switches', async () => {
    openTrades = () => 2;
    await openStrategyTab();
    choose('scalping');
    const dialog = await screen.findByRole('dialog', { name: 'Open Trades Detected' });
    expect(dialog.textContent).toContain('You have 2 open trades using the current strategy.');
    expect(dialog.textContent).toContain('What would you like to do before switching to scalping?');
    expect(screen.queryByText('Close All & Switch')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog', { name: 'Open Trades Detected' })).toBeNull();
    expect(fakeBridge.callsOf('set_active_strategy')).toEqual([]);
    expect((screen.getByLabelText('Active Strategy') as HTMLSelectElement).value).toBe('momentum');

    choose('scalping');
    fireEvent.click(await screen.findByRole('button', { name: 'Switch Strategy Only' }));
    await screen.findByText('Switched to scalping strategy. Existing trades will continue with their original exit rules.');
    expect(fakeBridge.callsOf('set_active_strategy').map((c) => c.args)).toEqual([{ strategyName: 'scalping' }]);
  });

  it('counts a failed open-trade count as none', async () => {
    openTrades = () => Promise.reject('App not initialized');
    await openStrategyTab();
    choose('scalping');
    await waitFor(() => expect(fakeBridge.callsOf('set_active_strategy')).toHaveLength(1));
    expect(screen.queryByRole('dialog', { name: 'Open Trades Detected' })).toBeNull();
  });
});

describe('the MACD strategy', () => {
  it('shows the filter switches and market cap, and a saved MACD change goes into the form and to the page', async () => {
    active = 'macd_score';
    await openStrategyTab();
    expect(field('Minimum Market Cap (USD)').value).toBe('8000');
    expect((document.getElementById('toggle-ignore_take_profit') as HTMLInputElement).checked).toBe(true);
    await screen.findByText('MACD(8, 21, 5)');
    const announced: unknown[] = [];
    const listener = (event: Event) => announced.push((event as CustomEvent).detail);
    window.addEventListener('macd-config-changed', listener);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('MACD configuration updated: (8, 21, 5)');
    window.removeEventListener('macd-config-changed', listener);
    const periods = { fast_period: 8, slow_period: 21, signal_period: 5 };
    // Once from the panel, once more from the strategy tab.
    expect(announced).toEqual([periods, periods]);
    fireEvent.click(screen.getByRole('button', { name: 'Save Strategy Settings' }));
    await waitFor(() => expect(savedStrategy()).toHaveLength(1));
    expect(savedStrategy()[0].config).toEqual({
      entry_threshold: 50,
      custom_params: { min_market_cap: 0, ignore_take_profit: true, macd_parameters: periods },
    });
  });
});
