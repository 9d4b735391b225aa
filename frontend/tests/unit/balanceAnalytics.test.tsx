import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { BalanceAnalytics } from '../../src/analytics/BalanceAnalytics';
import { fakeBridge } from './fakeBridge';

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

const SIMULATION = {
  mode: 'simulation',
  balanceSol: 10,
  availableSol: 8,
  lockedSol: 2,
  unrealizedPnl: 0.25,
  realizedPnl: -0.25,
  totalTrades: 3,
  openTrades: 2,
  winningTrades: 0,
  losingTrades: 0,
  winRate: 0,
  timestamp: 1,
};

const REAL = {
  ...SIMULATION,
  mode: 'real',
  unrealizedPnl: 0.2,
  realizedPnl: 0.3,
  winningTrades: 3,
  losingTrades: 1,
  totalTrades: 5,
};

const UNIFIED = { closed_trades: 4, partial_trades: 1, max_drawdown: 12.5, profit_factor: 1.8, average_trade_duration_minutes: 7.25 };

const NO_FEE_DATA = { total_volume_sol: 1.5, has_real_data: false, total_trades: 3, trades_with_data: 0 };
const FEES = {
  total_volume_sol: 2,
  total_buy_fees_sol: 0.01,
  total_sell_fees_sol: 0.02,
  total_fees_sol: 0.03,
  has_real_data: true,
  average_fee_pct: 1.23456,
  trades_with_data: 2,
  total_trades: 5,
};

let state: Record<string, unknown>;
let fees: () => unknown;

beforeEach(() => {
  state = SIMULATION;
  fees = () => NO_FEE_DATA;
  fakeBridge.answer('get_complete_state', () => state);
  fakeBridge.answer('get_unified_stats', () => UNIFIED);
  fakeBridge.answer('get_quick_fee_stats', () => fees());
});

async function show() {
  const view = render(<BalanceAnalytics />);
  await settle();
  return view;
}

// The value beside a row's label in the detail cards.
function rowValue(label: string): string | null | undefined {
  const row = screen.getAllByText(label, { selector: '.analytics-row-label' })[0].parentElement;
  return row?.querySelector('.analytics-row-value')?.textContent;
}

const text = () => document.body.textContent ?? '';
const openDetails = () => fireEvent.click(screen.getByRole('button', { name: 'More Details' }));

describe('BalanceAnalytics', () => {
  it('shows only its header while loading and after a failed fetch', async () => {
    fakeBridge.answer('get_complete_state', () => new Promise(() => {}));
    const loading = await show();
    expect(text()).toBe('Balance AnalyticsLoading data...');
    loading.unmount();

    fakeBridge.answer('get_complete_state', () => {
      throw 'Wallet not unlocked - please unlock wallet to view real balance';
    });
    await show();
    expect(text()).toBe('Balance AnalyticsFailed to load data');
  });

  it('simulation: the open trades\' cost as locked, a zero win rate and ROI, trade figures from the statistics', async () => {
    await show();
    expect(screen.getByText('Simulation Mode')).toBeTruthy();
    expect(text()).toContain('+ 2.000000000 SOL locked');
    expect(text()).not.toContain('% of balance');
    expect(text()).toContain('Realized (before fees): -0.250000000 SOL | Open: 0.250000000 SOL');
    expect(text()).toContain('0W / 0L • 3 total trades');
    expect(text()).toContain('4 closed • 0.250000000 SOL unrealized');
    expect(screen.getByText('Open + Partial Trades').previousElementSibling?.textContent).toBe('3');

    openDetails();
    expect(screen.getByRole('button', { name: 'Less Details' })).toBeTruthy();
    expect(rowValue('Win Rate')).toBe('0.00%');
    expect(rowValue('ROI')).toBe('+0.00%');
    expect(rowValue('Locked in Trades')).toBe('2.000000000 SOL');
    expect(rowValue('Trading Mode')).toBe('Simulation');
    expect(rowValue('Max Drawdown')).toBe('12.50%');
    expect(rowValue('Profit Factor')).toBe('1.80');
    expect(rowValue('Avg Trade Duration')).toBe('7.3m');
    expect(rowValue('Partial Positions')).toBe('1');
    expect((document.querySelector('.balance-bar-locked') as HTMLElement).style.width).toBe('20%');
    expect((document.querySelector('.balance-bar-available') as HTMLElement).style.width).toBe('80%');
    // No fee data: the volume and the no-data row only.
    expect(rowValue('TOTAL VOLUME')).toBe('1.500000000 SOL');
    expect(rowValue('⚠️ No Jupiter fee data yet')).toBe('Execute simulated trades to see exact fees');
    expect(text()).not.toContain('BUY FEES');
    expect(text()).toContain('Fees & Volume (Jupiter Quote + Helius Simulation)');
  });

  it('counts a close in the positions card as soon as it happens', async () => {
    await show();
    expect(text()).toContain('4 closed •');
    fakeBridge.answer('get_unified_stats', () => ({ ...UNIFIED, closed_trades: 5 }));
    act(() => fakeBridge.emit('closed-trade', { id: 'sim-1', status: 'closed' }));
    await settle();
    expect(text()).toContain('5 closed •');
  });

  it('real mode: the locked line, the balance share and the real fee rows', async () => {
    state = REAL;
    fees = () => FEES;
    await show();
    expect(screen.getByText('Live Trading')).toBeTruthy();
    expect(text()).toContain('+ 2.000000000 SOL locked');
    expect(text()).toContain('+5.00% of balance');
    expect(screen.getByText('Win Rate', { selector: '.analytics-metric-second' }).previousElementSibling?.textContent).toBe('75.00%');
    openDetails();
    expect(rowValue('Locked in Trades')).toBe('2.000000000 SOL');
    expect(rowValue('🚀 REAL BUY FEES')).toBe('0.010000000 SOL');
    expect(rowValue('🚀 REAL SELL FEES')).toBe('0.020000000 SOL');
    expect(rowValue('🎯 TOTAL REAL FEES (Jupiter Ultra )')).toBe('0.030000000 SOL');
    expect(rowValue('FEE IMPACT (AVG)')).toBe('1.235%');
    expect(rowValue('TRADES WITH JUPITER DATA')).toBe('2 / 5');
    expect(text()).toContain('Fees & Volume ✅');
    expect(text()).not.toContain('Sell fees simulated only');
  });

  it('labels simulated fees with the space before the bracket, and draws no bar without balance', async () => {
    state = { ...SIMULATION, balanceSol: 0 };
    fees = () => FEES;
    await show();
    openDetails();
    expect(rowValue('🎯 TOTAL SIMULATED FEES (Jupiter Quote + Helius )')).toBe('0.030000000 SOL');
    expect(text()).toContain("⚠️ Sell fees simulated only (can't execute simulateTransaction without holding tokens)");
    expect(document.querySelector('.balance-bar')).toBeNull();
  });

  it('falls back to the fee counters in simulation only, and reloads fees when the mode changes', async () => {
    fees = () => {
      throw 'No database pool';
    };
    fakeBridge.answer('get_simulation_fee_stats', () => ({ total_fees_paid: 0.5 }));
    await show();
    openDetails();
    expect(fakeBridge.callsOf('get_simulation_fee_stats')).toHaveLength(1);
    expect(rowValue('TOTAL VOLUME')).toBe('0.000000000 SOL');

    act(() => fakeBridge.emit('realtime-balance-update', { trading_mode: 'real' }));
    await settle();
    expect(fakeBridge.callsOf('get_quick_fee_stats')).toHaveLength(2);
    expect(fakeBridge.callsOf('get_simulation_fee_stats')).toHaveLength(1);
  });

  it('refreshes once for a double click; in real mode the snapshot comes first and its failure skips the rest', async () => {
    let finish: (value: unknown) => void = () => {};
    fakeBridge.answer('force_balance_snapshot_refresh', () => new Promise((r) => (finish = r)));
    state = REAL;
    await show();
    const refresh = screen.getByRole('button', { name: 'Refresh' });
    fireEvent.click(refresh);
    fireEvent.click(refresh);
    await settle();
    expect(screen.getByRole('button', { name: 'Syncing...' })).toHaveProperty('disabled', true);
    expect(fakeBridge.callsOf('force_balance_snapshot_refresh')).toHaveLength(1);
    expect(fakeBridge.callsOf('get_complete_state')).toHaveLength(1);
    await act(async () => finish({ ok: true }));
    await settle();
    expect(fakeBridge.calls.map((c) => c.cmd).slice(-4)).toEqual([
      'force_balance_snapshot_refresh',
      'get_complete_state',
      'get_quick_fee_stats',
      'get_unified_stats',
    ]);
    expect(screen.getByRole('button', { name: 'Refresh' })).toHaveProperty('disabled', false);

    fakeBridge.answer('force_balance_snapshot_refresh', () => {
      throw 'RPC unreachable';
    });
    const before = fakeBridge.calls.length;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(fakeBridge.calls.slice(before).map((c) => c.cmd)).toEqual(['force_balance_snapshot_refresh']);
    expect(console.error).toHaveBeenCalledWith('❌ Manual balance refresh failed:', 'RPC unreachable');
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeTruthy();
  });

  it('refreshes in simulation without the snapshot', async () => {
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await settle();
    expect(fakeBridge.callsOf('force_balance_snapshot_refresh')).toEqual([]);
    expect(fakeBridge.callsOf('get_complete_state')).toHaveLength(2);
    expect(fakeBridge.callsOf('get_quick_fee_stats')).toHaveLength(2);
  });
});
