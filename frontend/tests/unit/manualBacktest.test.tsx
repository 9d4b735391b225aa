import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ManualBacktest } from '../../src/backtesting/ManualBacktest';
import { fakeBridge } from './fakeBridge';

// The chart draws on a canvas that jsdom lacks; its own tests run in the browser.
vi.mock('../../src/backtesting/chart/ManualBacktestChart', () => ({ ManualBacktestChart: () => null }));

const ACTIVE = {
  global: { stop_loss_pct: 15, take_profit: { sell_all_at_pct: 40 } },
  strategy: { entry_threshold: 45, custom_params: { min_market_cap: 25000 } },
};

interface Pending {
  resolve(answer: unknown): void;
  reject(text: string): void;
}

let simulations: Pending[];

beforeEach(() => {
  vi.useFakeTimers();
  simulations = [];
  fakeBridge.answer('init_optimizer', () => 'Optimizer initialized successfully');
  fakeBridge.answer('get_active_strategy_config', () => ACTIVE);
  fakeBridge.answer(
    'simulate_single_config',
    () => new Promise((resolve, reject) => simulations.push({ resolve, reject: (text) => reject(text) })),
  );
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const trades = () => screen.getByText('Total Trades').nextSibling?.textContent;
const answer = (total: number) => ({ summary: { total_trades: total }, trades: [] });

describe('ManualBacktest', () => {
  it('shows the answer to the latest simulation, whatever order the answers come in', async () => {
    render(<ManualBacktest />);
    await settle();
    expect(simulations).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(simulations).toHaveLength(2);
    simulations[1].resolve(answer(7));
    await settle();
    expect(trades()).toBe('7');
    simulations[0].resolve(answer(3));
    await settle();
    expect(trades()).toBe('7');
  });

  it('keeps the figures when the latest simulation is refused', async () => {
    render(<ManualBacktest />);
    await settle();
    simulations[0].resolve(answer(3));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(500));
    simulations[1].reject('Failed to load transactions: database is locked');
    await settle();
    expect(trades()).toBe('3');
    expect(console.error).toHaveBeenCalledWith('Simulation failed:', 'Failed to load transactions: database is locked');
    expect(screen.getByRole('alert').textContent).toBe('Simulation failed: Failed to load transactions: database is locked');
  });

  it('sets the optimizer up and runs again when the simulation finds it not set up', async () => {
    render(<ManualBacktest />);
    await settle();
    simulations[0].reject('Optimizer not initialized. Call init_optimizer first.');
    await settle();
    expect(fakeBridge.callsOf('init_optimizer')).toHaveLength(2);
    expect(simulations).toHaveLength(2);
    simulations[1].resolve(answer(5));
    await settle();
    expect(trades()).toBe('5');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
