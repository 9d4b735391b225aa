import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_PRICE_MAP, type PriceMap } from '../../src/trading/priceMap';
import { TradeRow } from '../../src/trading/row/TradeRow';
import { formatDuration, formatSol, macdSignalColor, tradeScoreColor } from '../../src/trading/row/tradeFigures';
import type { Trade } from '../../src/trading/tradeLists';
import { fakeBridge } from './fakeBridge';

const NOW = Date.UTC(2026, 2, 10, 12, 0, 0);
const MINT = 'Dog1H8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';

const OPEN: Trade = {
  id: 'sim-1',
  mint: MINT,
  symbol: 'DOG',
  amountSOL: 0.1,
  buyPrice: 0.000001,
  currentPrice: 0.000001,
  changePct: 0,
  maxChangePct: 0,
  openDate: NOW - 90_000,
  status: 'open',
  auto: false,
  autoSellForbidden: false,
  pnl: 0,
};

const prices = (price: number): PriceMap => new Map([[MINT, { current_price: price, max_change_pct: 0 }]]);

function row(trade: Trade, { isOpenTrade = true, priceMap = EMPTY_PRICE_MAP, busy = false } = {}) {
  const onClose = vi.fn();
  const onDelete = vi.fn();
  const draw = (map: PriceMap) => (
    <table>
      <tbody>
        <TradeRow trade={trade} isOpenTrade={isOpenTrade} onClose={onClose} onDelete={onDelete} priceMap={map} busy={busy} />
      </tbody>
    </table>
  );
  const view = render(draw(priceMap));
  return { ...view, onClose, onDelete, redraw: (map: PriceMap) => view.rerender(draw(map)) };
}

// The cells of the trade's own line, by header.
function cells(isOpenTrade = true): Record<string, string> {
  const headers = isOpenTrade
    ? ['Token', 'Duration', 'Amount', 'Buy @', 'Current', 'Change %', 'Max %', 'P&L', 'Score', 'MACD', 'Actions']
    : ['Token', 'Duration', 'Amount', 'Buy @', 'Sold @', 'Change %', 'Max %', 'P&L', 'Close Reason', 'Actions'];
  const tds = [...document.querySelector('.trade-row')!.querySelectorAll(':scope > td')];
  return Object.fromEntries(headers.map((h, i) => [h, tds[i].textContent ?? '']));
}

// The time stands still; the clock of the rows ticks only in the test that moves it.
function stopTime(toFake: ('Date' | 'setInterval' | 'clearInterval')[]) {
  vi.useRealTimers();
  vi.useFakeTimers({ toFake });
  vi.setSystemTime(NOW);
}

beforeEach(() => stopTime(['Date']));

describe('trade row formats', () => {
  it.each([
    { x: undefined, decimals: undefined, text: '0.0000' },
    { x: Number.NaN, decimals: undefined, text: '0.0000' },
    { x: 0.0005, decimals: undefined, text: '0.000500000' },
    { x: 0.05, decimals: undefined, text: '0.050000' },
    { x: -0.5, decimals: undefined, text: '-0.500000' },
    { x: 12.345678, decimals: undefined, text: '12.3457' },
    { x: 3, decimals: 6, text: '3.000000' },
  ])('formatSol($x, $decimals) = $text', ({ x, decimals, text }) => {
    expect(formatSol(x, decimals)).toBe(text);
  });

  it.each([
    [70, '#10b981'],
    [69.9, '#f59e0b'],
    [50, '#f59e0b'],
    [49.9, '#ef4444'],
  ])('score %s is coloured %s', (score, colour) => {
    expect(tradeScoreColor(score)).toBe(colour);
  });

  it.each([
    ['Bullish', '#10b981'],
    ['strong_bullish', '#10b981'],
    ['BEARISH', '#ef4444'],
    ['strong_bearish', '#ef4444'],
    ['Neutral', '#6b7280'],
  ])('signal %s is coloured %s', (signal, colour) => {
    expect(macdSignalColor(signal)).toBe(colour);
  });

  it.each([
    { case: 'seconds open, ms close 90 s later', open: 1.7e9, close: 1.7e12 + 90_000, text: '1m 30s' },
    { case: 'open 26 hours', open: NOW - 26 * 3_600_000, close: null, text: '1d 2h' },
    { case: 'open 65 minutes', open: NOW - 65 * 60_000, close: null, text: '1h 5m' },
    { case: 'open 59 s', open: NOW - 59_000, close: null, text: '59s' },
    { case: 'closed before it opened', open: NOW, close: NOW - 5000, text: '0s' },
    { case: 'no open date', open: undefined, close: null, text: '-' },
  ])('duration: $case', ({ open, close, text }) => {
    expect(formatDuration(open, close, NOW)).toBe(text);
  });
});

describe('trade row figures', () => {
  it('works out change, P&L and maximum from the token price, keeping a higher maximum', () => {
    const { redraw } = row(OPEN, { priceMap: prices(0.0000015) });
    expect(cells()).toMatchObject({ 'Change %': '+50.00%', 'Max %': '+50.00%', 'P&L': '+0.050000 SOL', Current: '0.0₅1500 SOL' });
    redraw(prices(0.0000012));
    expect(cells()).toMatchObject({ 'Change %': '+20.00%', 'Max %': '+50.00%', 'P&L': '+0.020000 SOL' });
    redraw(prices(0.0000009));
    expect(cells()['Change %']).toBe('-10.00%');
  });

  it.each([
    { case: 'no buy price', trade: { buyPrice: 0 }, priceMap: prices(0.0000015), shown: { 'Buy @': 'N/A' } },
    { case: 'no token row', trade: {}, priceMap: EMPTY_PRICE_MAP, shown: {} },
    { case: 'a token row without a price yet (0)', trade: {}, priceMap: prices(0), shown: {} },
    { case: 'a negative token price', trade: {}, priceMap: prices(-0.000001), shown: {} },
  ])('leaves the figures as they came with $case', ({ trade, priceMap, shown }) => {
    row({ ...OPEN, changePct: 3, maxChangePct: 4, pnl: 0.003, currentPrice: 0.00000103, ...trade }, { priceMap });
    expect(cells()).toMatchObject({ 'Change %': '+3.00%', 'Max %': '+4.00%', 'P&L': '+0.003000 SOL', Current: '0.0₅1030 SOL', ...shown });
  });

  it('reads the other spellings of amount, buy price and maximum', () => {
    row({ id: 'x', mint: MINT, amount_sol: 2, buy_price: 0.5, max_change_pct: 12, status: 'open', openDate: NOW - 1000 });
    expect(cells()).toMatchObject({ Amount: '2.0000 SOL', 'Buy @': '0.500000 SOL', 'Max %': '+12.00%' });
  });

  it('ticks the duration of an open trade', () => {
    stopTime(['Date', 'setInterval', 'clearInterval']);
    row({ ...OPEN, openDate: NOW - 26 * 3_600_000 });
    expect(cells().Duration).toBe('1d 2h');
    act(() => vi.advanceTimersByTime(3_600_000));
    expect(cells().Duration).toBe('1d 3h');
  });

  it('a closed trade shows what it sold at, not the price that set off the sale, and why it closed', () => {
    // The trailing stop fired at 0.00000140; the sale filled at 0.00000132.
    row(
      { ...OPEN, status: 'closed', closeDate: NOW, buyPrice: 0.000001, currentPrice: 0.0000014, sellPrice: 0.00000132,
        changePct: 32, close_reason: '🔒 TRAILING STOP -5.71% from peak' },
      { isOpenTrade: false },
    );
    expect(cells(false)).toMatchObject({ 'Sold @': '0.0₅1320 SOL', 'Change %': '+32.00%', 'Close Reason': '🔒 TRAILING STOP -5.71% from peak' });
    cleanup();
    row({ ...OPEN, status: 'closed', closeDate: NOW, sellPrice: 0.00000132 }, { isOpenTrade: false });
    expect(cells(false)['Close Reason']).toBe('-');
  });

  it.each([
    { case: 'final P&L first', trade: { final_pnl: 0.02, net_pnl: 0.01, pnl: 0.5 }, text: '+0.020000 SOL' },
    { case: 'net P&L without a final one', trade: { final_pnl: null, net_pnl: -0.01, pnl: 0.5 }, text: '-0.010000 SOL' },
    { case: 'the P&L alone', trade: { pnl: 0.5 }, text: '+0.500000 SOL' },
  ])('a closed trade shows its $case', ({ trade, text }) => {
    row({ ...OPEN, status: 'closed', closeDate: NOW, ...trade }, { isOpenTrade: false });
    expect(cells(false)['P&L']).toBe(text);
  });

  it('shows the live score and signal of the token, else those at buy', async () => {
    fakeBridge.answer('get_token_data_by_mint', () => ({ mint: MINT, comprehensive_score: 72.34, macd_signal: 'bullish' }));
    row({ ...OPEN, comprehensive_score_at_buy: 55, macd_signal_at_buy: 'bearish' });
    expect(cells()).toMatchObject({ Score: '55.0', MACD: 'Neutral' });
    await screen.findByText('72.3');
    expect(cells()).toMatchObject({ Score: '72.3', MACD: 'bullish' });
    expect(fakeBridge.callsOf('get_token_data_by_mint').map((c) => c.args)).toEqual([{ mint: MINT }]);
    act(() => fakeBridge.emit('individual-token-update', { mint: 'other', comprehensive_score: 10 }));
    act(() => fakeBridge.emit('individual-token-update', { mint: MINT, comprehensive_score: 0 }));
    expect(cells()).toMatchObject({ Score: '55.0', MACD: 'Neutral' });
    expect((document.querySelector('.trade-score') as HTMLElement).style.color).toBe('rgb(245, 158, 11)');
  });
});

describe('trade row events', () => {
  it('keeps a score event over the first token-data answer that comes after it', async () => {
    let answer!: (token: unknown) => void;
    fakeBridge.answer('get_token_data_by_mint', () => new Promise((resolve) => (answer = resolve)));
    row(OPEN);
    await waitFor(() => expect(fakeBridge.callsOf('get_token_data_by_mint')).toHaveLength(1));
    act(() => fakeBridge.emit('individual-token-update', { mint: MINT, comprehensive_score: 81, macd_signal: 'bullish' }));
    expect(cells()).toMatchObject({ Score: '81.0', MACD: 'bullish' });
    await act(async () => answer({ mint: MINT, comprehensive_score: 40, macd_signal: 'bearish' }));
    expect(cells()).toMatchObject({ Score: '81.0', MACD: 'bullish' });
  });

  it('takes the updates of its own trade only', () => {
    row(OPEN);
    act(() => fakeBridge.emit('trade-update', { ...OPEN, id: 'sim-2', changePct: 40 }));
    expect(cells()['Change %']).toBe('0.00%');
    act(() => fakeBridge.emit('trade-update', { ...OPEN, changePct: 40, token_image_url: 'https://img.example/dog.png' }));
    expect(cells()['Change %']).toBe('+40.00%');
    expect(document.querySelector('img')!.getAttribute('src')).toBe('https://img.example/dog.png');
  });

  it('becomes a closed row on closed-trade, offering Delete instead of Close', () => {
    const { onDelete } = row(OPEN);
    expect(screen.getByRole('button', { name: 'Close Trade' })).toBeTruthy();
    act(() => fakeBridge.emit('closed-trade', { ...OPEN, status: 'partial' }));
    expect(screen.queryByRole('button', { name: 'Close Trade' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Delete Trade' }));
    expect(onDelete).toHaveBeenCalledWith('sim-1');
  });
});

describe('trade row actions', () => {
  it('switches automatic selling of a manual trade', async () => {
    fakeBridge.answer('toggle_auto_sell_forbidden', () => null);
    row(OPEN);
    fireEvent.click(screen.getByTitle('Auto-sell ENABLED (respects SL/TP) - Click to disable'));
    await screen.findByTitle('Auto-sell DISABLED (manual close only) - Click to enable');
    expect(fakeBridge.callsOf('toggle_auto_sell_forbidden').map((c) => c.args)).toEqual([{ tradeId: 'sim-1', forbidden: true }]);
  });

  it('keeps the flag when the switch fails, and offers none on an automatic trade', async () => {
    fakeBridge.answer('toggle_auto_sell_forbidden', () => Promise.reject('Database pool not available'));
    const { unmount } = row({ ...OPEN, autoSellForbidden: true });
    fireEvent.click(screen.getByTitle('Auto-sell DISABLED (manual close only) - Click to enable'));
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith('❌ [TradeRow] Failed to toggle auto-sell for trade sim-1:', 'Database pool not available'),
    );
    expect(screen.getByTitle('Auto-sell DISABLED (manual close only) - Click to enable')).toBeTruthy();
    unmount();
    row({ ...OPEN, auto: true });
    expect(screen.queryByTitle(/^Auto-sell/)).toBeNull();
    expect(cells().Token).toBe('DOGAUTODog1H8Wa...');
  });

  it('opens the token in Live Charts, and asks for a close', () => {
    const requests: unknown[] = [];
    const listener = (event: Event) => requests.push((event as CustomEvent).detail);
    window.addEventListener('quorvel:navigation:request', listener);
    const { onClose } = row({ ...OPEN, name: 'Doge', token_image_url: '/placeholder-token.svg' });
    fireEvent.click(screen.getByRole('button', { name: 'View live charts' }));
    window.removeEventListener('quorvel:navigation:request', listener);
    expect(requests).toEqual([
      { view: 'analysis', mint: MINT, tokenData: { name: 'Doge', symbol: 'DOG', image: '/placeholder-token.svg', mint: MINT } },
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Close Trade' }));
    expect(onClose).toHaveBeenCalledWith(expect.objectContaining({ id: 'sim-1' }));
  });

  it.each([
    { case: 'close', trade: OPEN, isOpenTrade: true, button: 'Close Trade' },
    { case: 'delete', trade: { ...OPEN, status: 'closed' }, isOpenTrade: false, button: 'Delete Trade' },
  ])('offers no second $case while one runs', ({ trade, isOpenTrade, button }) => {
    row(trade, { isOpenTrade, busy: true });
    expect((screen.getByRole('button', { name: button }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('falls back to the placeholder image when the logo fails', () => {
    row({ ...OPEN, token_image_url: 'https://img.example/broken.png' });
    const image = document.querySelector('img')!;
    fireEvent.error(image);
    expect(image.getAttribute('src')).toBe('/placeholder-token.svg');
  });
});

describe('take-profit steps', () => {
  const STEPS = [
    { id: 's1', status: 'executed', profit_pct_target: 20, sell_percentage: 30, sell_price: 0.0000012, step_pnl: 0.01, step_pnl_pct: 20, sell_token_amount: 30000, executed_at: NOW - 1000 },
    { id: 's2', status: 'executed', profit_pct_target: 40, sell_percentage: 30, sell_price: 0.0000014, step_pnl: 0.02, step_pnl_pct: 40, sell_token_amount: 30000, executed_at: NOW },
    { id: 's3', status: 'pending', profit_pct_target: 100, sell_percentage: 40 },
  ];
  const PARTIAL = { ...OPEN, status: 'partial', take_profit_mode: 'partial_steps', steps: STEPS, changePct: 50 };

  it('shows two of three steps done with the realized sum, and unfolds the cards', () => {
    row(PARTIAL);
    expect(cells()['P&L']).toBe('0.000000000 SOL+0.030000 realized2/3');
    const toggle = screen.getByTitle('2/3 steps executed');
    fireEvent.click(toggle);
    const cards = [...document.querySelectorAll('.trade-step-card')];
    expect(cards).toHaveLength(3);
    expect(cards[0].textContent).toContain('Executed at 0.0₅1200 SOL');
    expect(cards[0].textContent).toContain('+0.010000 SOL');
    expect(cards[0].textContent).toContain('30000.000000 tokens sold');
    expect(cards[2].textContent).toContain('FINAL');
    expect(cards[2].textContent).toContain('Sell: 100.0 (ALL)');
    expect(cards[2].textContent).toContain('Target: +100.0%');
    expect((cards[2].querySelector('.trade-step-progress-bar') as HTMLElement).style.width).toBe('50%');
    expect(document.querySelector('.trade-steps-header')!.textContent).toBe('Take Profit Steps (partial_steps)');
    expect(document.querySelectorAll('.trade-steps-row td')[0].getAttribute('colspan')).toBe('11');
    fireEvent.click(toggle);
    expect(document.querySelector('.trade-step-card')).toBeNull();
  });

  it.each([
    { case: 'a winning step green', stepPnl: 0.01, text: '+0.010000 SOL', colour: 'rgb(16, 185, 129)' },
    { case: 'a losing step red', stepPnl: -0.01, text: '-0.010000 SOL', colour: 'rgb(239, 68, 68)' },
  ])('shows $case', ({ stepPnl, text, colour }) => {
    row({ ...PARTIAL, steps: [{ ...STEPS[0], step_pnl: stepPnl }, STEPS[2]] });
    fireEvent.click(screen.getByTitle('1/2 steps executed'));
    const line = screen.getByText(text, { selector: '.trade-step-executed div' });
    expect(line.style.color).toBe(colour);
  });

  it('adds the totals and the final result to a closed trade\'s steps', () => {
    row({ ...PARTIAL, status: 'closed', final_pnl: 0.05, closeDate: NOW }, { isOpenTrade: false });
    fireEvent.click(screen.getByTitle('2/3 steps executed'));
    expect(document.querySelector('.trade-steps-totals')!.textContent).toBe(
      'Total Executed: 2/3 steps • Total Realized: +0.030000 SOL • Final P&L: +0.050000 SOL',
    );
    expect(document.querySelectorAll('.trade-steps-row td')[0].getAttribute('colspan')).toBe('10');
  });

  it('offers no steps for a sell-all trade', () => {
    row({ ...PARTIAL, take_profit_mode: 'sell_all' });
    expect(screen.queryByTitle(/steps executed$/)).toBeNull();
  });
});
