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

  // Just after the first set-up the application is not registered yet, so the
  // optimizer cannot be set up; the back end keeps it once it is.
  it.each([
    { failing: 'init_optimizer', refusal: 'Database pool not available - ensure the app is initialized' },
    { failing: 'get_active_strategy_config', refusal: 'Failed to load trading config from database: database is locked' },
  ])('starts again after $failing fails, then shows the form and runs', async ({ failing, refusal }) => {
    let failures = 2;
    const success = failing === 'init_optimizer' ? 'Optimizer initialized successfully' : ACTIVE;
    fakeBridge.answer(failing, () => {
      if (failures-- > 0) throw refusal;
      return success;
    });
    render(<ManualBacktest />);
    await settle();
    expect(screen.getByText('Failed to load strategy configuration')).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('Failed to load strategy configuration:', refusal);
    // Tried again after 1 s, then after 2 s more.
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(fakeBridge.callsOf(failing)).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(fakeBridge.callsOf(failing)).toHaveLength(2);
    expect(screen.getByText('Failed to load strategy configuration')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(fakeBridge.callsOf(failing)).toHaveLength(2);
    expect(simulations).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(fakeBridge.callsOf(failing)).toHaveLength(3);
    expect(screen.getByText('Entry Score Threshold').textContent).toContain('45.0');
    expect(simulations).toHaveLength(1);
    simulations[0].resolve(answer(5));
    await settle();
    expect(trades()).toBe('5');
    expect(screen.queryByRole('alert')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(simulations).toHaveLength(2);
  });

  it('stops starting again after a few minutes, or when the page is left, and never simulates meanwhile', async () => {
    fakeBridge.answer('init_optimizer', () => {
      throw 'Database pool not available - ensure the app is initialized';
    });
    const page = render(<ManualBacktest />);
    await act(() => vi.advanceTimersByTimeAsync(1000 + 2000 + 4000));
    expect(fakeBridge.callsOf('init_optimizer')).toHaveLength(4);
    page.unmount();
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    expect(fakeBridge.callsOf('init_optimizer')).toHaveLength(4);

    fakeBridge.calls = [];
    render(<ManualBacktest />);
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    // 1, 2, 4, 8 and 16 s apart, then every 30 s.
    expect(fakeBridge.callsOf('init_optimizer')).toHaveLength(11);
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    expect(fakeBridge.callsOf('init_optimizer')).toHaveLength(11);
    expect(screen.getByText('Failed to load strategy configuration')).toBeTruthy();
    expect(fakeBridge.callsOf('get_active_strategy_config')).toHaveLength(0);
    expect(simulations).toHaveLength(0);
  });
});
