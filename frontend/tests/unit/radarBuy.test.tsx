import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { LiveTokenMiniCardOptimized } from '../../src/radar/LiveTokenMiniCardOptimized';
import type { RadarRow } from '../../src/store/rows';
import { fakeBridge } from './fakeBridge';

const NOW = 1_767_355_200_000;
const MINT = 'Y5iqH8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';
const ROW: RadarRow = {
  mint: MINT,
  symbol: 'Dog0',
  name: 'Doge 0',
  image: 'https://ipfs.example/dog0.png',
  current_price: 0.000000123,
};

let navigations: unknown[];
const onNavigation = (event: Event) => navigations.push((event as CustomEvent).detail);

function drawAndBuy(row: RadarRow = ROW) {
  const onSelect = vi.fn();
  render(<LiveTokenMiniCardOptimized token={row} onSelect={onSelect} />);
  fireEvent.click(screen.getByTitle('Buy Token'));
  return onSelect;
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  navigations = [];
  window.addEventListener('quorvel:navigation:request', onNavigation);
  return () => window.removeEventListener('quorvel:navigation:request', onNavigation);
});

describe('Buy', () => {
  it.each([
    {
      case: 'a full configuration',
      configuration: {
        global_config: { buy_amount_sol: 0.2, trading_mode: 'real', manual_trades_auto_sell_enabled: false },
        active_strategy: 'momentum',
      },
      row: ROW,
      expected: { amountSOL: 0.2, mode: 'real', autoSellForbidden: true, strategy: 'momentum' },
    },
    {
      case: 'settings missing from the configuration and fields missing from the row',
      configuration: { global_config: {} },
      row: { mint: MINT },
      expected: {
        symbol: 'TOKEN',
        name: 'Unknown Token',
        buyPrice: 0,
        image: null,
        currentPrice: 0,
        amountSOL: 0.05,
        mode: 'simulation',
        autoSellForbidden: false,
        strategy: 'conservative',
      },
    },
  ])('opens the manual trade for $case, then shows the Trading view', async ({ configuration, row, expected }) => {
    fakeBridge.answer('get_trading_configuration', () => configuration);
    fakeBridge.answer('open_manual_trade', () => ({ id: `sim-${MINT}_${NOW}` }));
    const onSelect = drawAndBuy(row);
    await settle();

    const defaults: Record<string, unknown> = {
      id: `${MINT}_${NOW}`,
      mint: MINT,
      symbol: 'Dog0',
      name: 'Doge 0',
      amountSOL: 0.05,
      buyPrice: 0.000000123,
      sellPrice: null,
      openDate: NOW,
      closeDate: null,
      status: 'open',
      mode: 'simulation',
      signature: null,
      maxChangePct: 0,
      auto: false,
      autoSellForbidden: false,
      strategy: 'conservative',
      image: 'https://ipfs.example/dog0.png',
      currentPrice: 0.000000123,
      changePct: 0,
      pnl: 0,
    };
    const trade = { ...defaults, ...expected };
    const sent = fakeBridge.callsOf('open_manual_trade');
    expect(sent).toHaveLength(1);
    // Key order too: the record goes out as the back end documents it.
    expect(JSON.stringify(sent[0].args)).toBe(JSON.stringify({ trade }));
    expect(navigations).toEqual([{ view: 'trading', mint: MINT }]);
    expect(onSelect).not.toHaveBeenCalled();
  });

  it.each([
    { failing: 'get_trading_configuration', reason: 'App not initialized' },
    { failing: 'open_manual_trade', reason: 'Max concurrent trades reached (3/3)' },
  ])('alerts when $failing fails and does not navigate', async ({ failing, reason }) => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    fakeBridge.answer('get_trading_configuration', () => ({ global_config: {} }));
    fakeBridge.answer('open_manual_trade', () => null);
    fakeBridge.answer(failing, () => {
      throw reason;
    });
    drawAndBuy();
    await settle();
    expect(console.error).toHaveBeenCalledWith('Simulation trade execution failed:', reason);
    expect(alert).toHaveBeenCalledWith(`Failed to execute buy simulation trade: ${reason}`);
    expect(navigations).toEqual([]);
    expect((screen.getByTitle('Buy Token') as HTMLButtonElement).disabled).toBe(false);
  });

  it('is disabled from the click until both calls have answered, so a double click opens one trade', async () => {
    fakeBridge.answer('get_trading_configuration', () => ({ global_config: {} }));
    let answerTrade!: (v: unknown) => void;
    fakeBridge.answer('open_manual_trade', () => new Promise((r) => (answerTrade = r)));
    drawAndBuy();
    const button = screen.getByTitle('Buy Token') as HTMLButtonElement;
    fireEvent.click(button);
    await settle();
    expect(button.disabled).toBe(true);
    expect(fakeBridge.callsOf('get_trading_configuration')).toHaveLength(1);
    expect(fakeBridge.callsOf('open_manual_trade')).toHaveLength(1);
    await act(async () => answerTrade(null));
    await settle();
    expect(button.disabled).toBe(false);
  });

  it('stays disabled when the row is drawn again before the buy has answered', async () => {
    fakeBridge.answer('get_trading_configuration', () => ({ global_config: {} }));
    let answerTrade!: (v: unknown) => void;
    fakeBridge.answer('open_manual_trade', () => new Promise((r) => (answerTrade = r)));
    const first = render(<LiveTokenMiniCardOptimized token={ROW} onSelect={vi.fn()} />);
    fireEvent.click(screen.getByTitle('Buy Token'));
    await settle();
    first.unmount();
    // Back on the radar: a new row for the same mint.
    render(<LiveTokenMiniCardOptimized token={ROW} onSelect={vi.fn()} />);
    const button = screen.getByTitle('Buy Token') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    await settle();
    expect(fakeBridge.callsOf('open_manual_trade')).toHaveLength(1);
    await act(async () => answerTrade(null));
    await settle();
    expect(button.disabled).toBe(false);
  });
});
