import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Analysis } from '../../src/analysis/Analysis';
import type { LiveCandleChartProps } from '../../src/analysis/chart/LiveCandleChart';
import { Colored } from '../../src/analysis/Colored';
import { LiveTokenCardWithAI } from '../../src/analysis/LiveTokenCardWithAI';
import { LiveTransactions } from '../../src/analysis/LiveTransactions';
import { MacdIndicatorCard } from '../../src/analysis/MacdIndicatorCard';
import { ManualTrading } from '../../src/analysis/ManualTrading';
import { TokenMetrics } from '../../src/analysis/TokenMetrics';
import { TokensProvider } from '../../src/store/TokensProvider';
import { fakeBridge } from './fakeBridge';

// The chart draws on a canvas that jsdom lacks; here it only carries its header.
vi.mock('../../src/analysis/chart/LiveCandleChart', async () => {
  const { TokenMetrics: Header } = await import('../../src/analysis/TokenMetrics');
  return {
    LiveCandleChart: ({ selectedMint, tokenMetadata, sharedTokenData, tradeTokenData }: LiveCandleChartProps) => (
      <Header selectedMint={selectedMint} tokenMetadata={tokenMetadata} sharedTokenData={sharedTokenData} tradeTokenData={tradeTokenData} />
    ),
  };
});

const MINT = 'Dog0H8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  fakeBridge.answer('subscribe_to_token', () => null);
  fakeBridge.answer('unsubscribe_from_token', () => null);
});

describe('Colored', () => {
  it.each([
    [20, {}, '20.0%', 'rgb(16, 185, 129)'],
    [19.9, {}, '19.9%', 'rgb(245, 158, 11)'],
    [4.99, {}, '5.0%', 'rgb(239, 68, 68)'],
    [10, { good: 10, medium: 30, invert: true }, '10.0%', 'rgb(16, 185, 129)'],
    [30, { good: 10, medium: 30, invert: true }, '30.0%', 'rgb(245, 158, 11)'],
    [30.1, { good: 10, medium: 30, invert: true }, '30.1%', 'rgb(239, 68, 68)'],
    ['12', { suffix: 'x' }, '12x', 'rgb(245, 158, 11)'],
    [undefined, {}, 'N/A', 'rgb(156, 163, 175)'],
    ['abc', {}, 'N/A', 'rgb(156, 163, 175)'],
  ])('shows %s %o as %s in %s', (value, options, text, color) => {
    render(<Colored value={value} good={20} medium={5} {...options} />);
    expect(screen.getByText(text).style.color).toBe(color);
  });
});

describe('token card', () => {
  const RECORD = {
    mint: MINT,
    transactions_formatted: '1.2K',
    volume_formatted: '3 SOL',
    total_volume: 3.4,
    last_activity_formatted: '0s',
    risk_level: 'risky',
    liquidity_usd: 25_000,
    total_buy_count: 60,
  };

  it('reads the record by its tables', async () => {
    render(<LiveTokenCardWithAI mint={MINT} initialData={RECORD} />);
    await settle();
    const value = (label: string) => screen.getByText(label).nextElementSibling?.textContent;
    expect(value('Total TX')).toBe('1.2K');
    expect(value('Volume')).toBe('3.40 SOL');
    expect(value('Age')).toBe('N/A');
    expect(value('Last TX')).toBe('N/A');
    expect(value('Liquidity (USD)')).toBe('$25.00K');
    expect(value('Risk')).toBe('10/10');
    expect(value('Buy Count')).toBe('60');
    expect(value('Sell Count')).toBe('0');
    expect(value('Holder Count')).toBe('N/A');
    expect(value('No social links available')).toBe('-');
  });

  it('applies a burst of ten updates twice, the first at once and the last 100 ms later', async () => {
    const reported: unknown[] = [];
    fakeBridge.answer('get_token_data_by_mint', () => null);
    render(<LiveTokenCardWithAI mint={MINT} onTokenDataUpdate={(r) => reported.push(r.transactions_formatted)} />);
    await settle();
    expect(screen.getByText('Loading token data...')).toBeTruthy();
    await act(async () => {
      for (let i = 0; i < 10; i++) {
        fakeBridge.emit('individual-token-update', { ...RECORD, transactions_formatted: `tx${i}` });
        await vi.advanceTimersByTimeAsync(5);
      }
    });
    expect(reported).toEqual(['tx0']);
    await act(() => vi.advanceTimersByTimeAsync(49));
    expect(reported).toEqual(['tx0']);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(reported).toEqual(['tx0', 'tx9']);
    expect(screen.getByText('tx9')).toBeTruthy();
    await act(async () => {
      fakeBridge.emit('individual-token-update', { ...RECORD, mint: 'other', transactions_formatted: 'other' });
      await vi.advanceTimersByTimeAsync(200);
    });
    expect(reported).toEqual(['tx0', 'tx9']);
  });

  it('opens a social link through the shell and ends its subscription with the card', async () => {
    fakeBridge.answer('plugin:shell|open', () => null);
    const { unmount } = render(
      <LiveTokenCardWithAI mint={MINT} initialData={{ ...RECORD, website: 'https://dog.example', telegram: 'javascript:alert(1)' }} />,
    );
    await settle();
    // A middle click or the browser's own "open link" goes by the address alone.
    expect(screen.getByTitle('Visit Website').getAttribute('href')).toBe('https://dog.example');
    expect(screen.getByTitle('Join Telegram').hasAttribute('href')).toBe(false);
    fireEvent.click(screen.getByTitle('Visit Website'));
    fireEvent.click(screen.getByTitle('Join Telegram'));
    await settle();
    expect(fakeBridge.callsOf('plugin:shell|open').map((c) => c.args)).toEqual([{ path: 'https://dog.example' }]);
    expect(fakeBridge.listenerCount('individual-token-update')).toBe(1);
    unmount();
    expect(fakeBridge.listenerCount('individual-token-update')).toBe(0);
    expect(fakeBridge.callsOf('unsubscribe_from_token').map((c) => c.args)).toEqual([{ mint: MINT }]);
  });
});

describe('MACD card', () => {
  async function draw(update: Record<string, unknown>) {
    fakeBridge.answer('get_macd_config', () => ({ fast_period: 30, slow_period: 100, signal_period: 50 }));
    render(<MacdIndicatorCard selectedMint={MINT} tokenSymbol="DOG" />);
    await settle();
    act(() => fakeBridge.emit('individual-token-update', { mint: MINT, ...update }));
  }

  it('waits for slow plus signal transactions', async () => {
    await draw({ transaction_count: 149, macd_dif: 1 });
    expect(screen.getByText('Insufficient Data')).toBeTruthy();
    expect(screen.getByText('149/150 transactions needed')).toBeTruthy();
  });

  it('counts the transactions a quiet token already has, without waiting for an update', async () => {
    fakeBridge.answer('get_macd_config', () => ({ fast_period: 30, slow_period: 100, signal_period: 50 }));
    fakeBridge.answer('get_token_data_by_mint', () => ({ mint: MINT, transaction_count: 441, macd_dif: 2e-9, macd_dea: 1e-9, macd_histogram: 1e-9 }));
    render(<MacdIndicatorCard selectedMint={MINT} tokenSymbol="DOG" />);
    await settle();
    expect(screen.queryByText('Insufficient Data')).toBeNull();
    expect(screen.getByText('Bullish')).toBeTruthy();
  });

  it('calculates while an update carries only the signal', async () => {
    await draw({ transaction_count: 150, macd_dif: 1e-9, macd_dea: 2e-9, macd_histogram: 1e-9 });
    expect(screen.getAllByText('0.000000001')).toHaveLength(2);
    act(() => fakeBridge.emit('individual-token-update', { mint: MINT, macd_signal: 'Buy' }));
    expect(screen.getByText('Calculating...')).toBeTruthy();
  });

  it('shows the state with its badge, trend and bar', async () => {
    await draw({
      transaction_count: 200,
      macd_signal: 'Strong Sell',
      macd_dif: 1e-8,
      macd_dea: 2e-8,
      macd_histogram: -5e-8,
      macd_score: 71.234,
      macd_velocity: 1250,
    });
    expect(screen.getByText('Strong Sell').className).toContain('strong-sell');
    expect(screen.getByText('Bearish')).toBeTruthy();
    expect(screen.getByText('Weakening')).toBeTruthy();
    expect(screen.getByText('71.23%')).toBeTruthy();
    expect(screen.getByText('1.3k tx/min')).toBeTruthy();
    expect((document.querySelector('.macd-bar-fill') as HTMLElement).style.width).toBe('50%');
  });
});

describe('live transactions', () => {
  // Row i trades at (i + 1) millionths of a SOL.
  const rows = (n: number, from = 0) =>
    Array.from({ length: n }, (_, i) => ({ signature: `s${from + i}`, mint: MINT, tx_type: 'buy', price: (from + i + 1) / 1e6 }));

  it('loads 30, shows 20 and puts streamed ones on top without doubles', async () => {
    fakeBridge.answer('get_recent_transactions_by_mint', () => rows(30));
    render(<LiveTransactions selectedMint={MINT} />);
    await settle();
    expect(fakeBridge.callsOf('get_recent_transactions_by_mint').map((c) => c.args)).toEqual([{ mint: MINT, limit: 30 }]);
    expect(document.querySelectorAll('.transaction-item')).toHaveLength(20);
    act(() => fakeBridge.emit('transaction-update', { ...rows(1, 7)[0], price: 0.00005 }));
    act(() => fakeBridge.emit('transaction-update', { ...rows(1, 99)[0], mint: 'other' }));
    const prices = [...document.querySelectorAll('.transaction-price')].map((e) => e.textContent);
    expect(prices.slice(0, 3)).toEqual(['0.00005000 SOL', '0.000001000 SOL', '0.000002000 SOL']);
    expect(prices.filter((p) => p === '0.000008000 SOL')).toEqual([]);
  });

  it('shows a failed load and drops an answer for a mint no longer shown', async () => {
    fakeBridge.answer('get_recent_transactions_by_mint', (args) => {
      if (args.mint === MINT) throw 'Database not available';
      if (args.mint === 'slow') return new Promise((resolve) => setTimeout(() => resolve(rows(2)), 50));
      return new Promise(() => {});
    });
    const { rerender } = render(<LiveTransactions selectedMint={MINT} />);
    await settle();
    expect(screen.getByText('Failed to load transactions')).toBeTruthy();
    expect(screen.getByText('Database not available')).toBeTruthy();
    rerender(<LiveTransactions selectedMint="slow" />);
    rerender(<LiveTransactions selectedMint="next" />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(document.querySelectorAll('.transaction-item')).toHaveLength(0);
    expect(screen.getByText('Loading transactions...')).toBeTruthy();
  });
});

describe('manual trading panel', () => {
  const config = (global: Record<string, unknown>) => () => ({ global_config: global });

  it('keeps Buy disabled until the configuration is read, and at the limit of trades', async () => {
    fakeBridge.answer('get_open_trades_for_token', () => [{ id: 't1', mint: MINT, amountSOL: 0.1, buyPrice: 0.000002 }]);
    render(<ManualTrading mint={MINT} tokenPrice={0.000003} />);
    await settle();
    const buy = document.querySelector('.buy-btn') as HTMLButtonElement;
    expect(buy.disabled).toBe(true);
    expect(document.querySelector('.trade-count-badge')?.textContent).toBe('1');
    expect(buy.title).toBe('Max 1 trades per token reached');
    expect(screen.getByText('+0.0500 (+50.0%)')).toBeTruthy();
  });

  it('says what take profit a manual buy will get', async () => {
    fakeBridge.answer('get_trading_configuration', () => ({
      global_config: { take_profit: { mode: 'partial_steps', steps: [{ profit_pct: 10, sell_percentage: 50 }] } },
      active_strategy: 'bollinger',
      strategy_configs: { bollinger: { custom_params: { ignore_take_profit: true } } },
    }));
    fakeBridge.answer('get_open_trades_for_token', () => []);
    render(<ManualTrading mint={MINT} tokenPrice={0.000003} />);
    await settle();
    expect(document.querySelector('.manual-take-profit')?.textContent).toBe(
      'Manual buys get no take profit: the active strategy "bollinger" ignores it. Stop loss and trailing stop still apply.',
    );
  });

  it('shows a refused buy until dismissed', async () => {
    fakeBridge.answer('get_trading_configuration', config({ max_trades_per_token: 3 }));
    fakeBridge.answer('get_open_trades_for_token', () => []);
    fakeBridge.answer('open_manual_trade', () => {
      throw 'Max concurrent trades reached (3/3)';
    });
    render(<ManualTrading mint={MINT} tokenPrice={0.000003} tokenSymbol="DOG" />);
    await settle();
    fireEvent.click(screen.getByTitle('Buy this token'));
    await settle();
    expect(screen.getByText('Max concurrent trades reached (3/3)')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Dismiss error'));
    expect(screen.queryByText('Max concurrent trades reached (3/3)')).toBeNull();
  });

  it('sells all without a price when none is known, and refreshes on its own closes only', async () => {
    fakeBridge.answer('get_trading_configuration', config({}));
    fakeBridge.answer('get_open_trades_for_token', () => [{ id: 't1', mint: MINT, amountSOL: 0.1, buyPrice: 0.000002 }]);
    fakeBridge.answer('close_trade', () => 'closed');
    render(<ManualTrading mint={MINT} />);
    await settle();
    const refreshes = () => fakeBridge.callsOf('get_open_trades_for_token').length;
    const before = refreshes();
    fakeBridge.emit('trade-update', { mint: 'other' });
    fakeBridge.emit('trade-closed', { trade_id: 'someone-else' });
    await settle();
    expect(refreshes()).toBe(before);
    fakeBridge.emit('cache-trade-closed', { trade_id: 't1', closed_trade: { id: 't1' } });
    await settle();
    expect(refreshes()).toBe(before + 1);

    fireEvent.click(screen.getByTitle('Sell all positions'));
    await settle();
    const [close] = fakeBridge.callsOf('close_trade');
    expect(close.args).toMatchObject({ mint: MINT, sellPrice: null, sellPriceLegacy: null });
    expect(typeof close.args.timestamp).toBe('number');
  });
});

describe('chart header', () => {
  function draw(props: Partial<Parameters<typeof TokenMetrics>[0]> = {}) {
    fakeBridge.answer('get_open_trades_for_token', () => []);
    return render(
      <TokensProvider>
        <TokenMetrics selectedMint={MINT} {...props} />
      </TokensProvider>,
    );
  }

  it('takes its figures from the first update of the mint and drops the red dot for good', async () => {
    draw({ sharedTokenData: { mint: MINT, market_cap: 999, symbol: 'DOG' } });
    await settle();
    const metric = (label: string) => screen.getByText(label).nextElementSibling;
    expect(metric('MCAP')?.textContent).toBe('$999.00');
    expect(metric('PRICE')?.className).toContain('metric-placeholder');
    expect(document.querySelector('.status-dot.offline')).not.toBeNull();
    act(() =>
      fakeBridge.emit('individual-token-update', {
        mint: MINT,
        price_change_total: -3,
        change24h_formatted: '-3.00%',
        total_volume: 2,
        sol_usd_price: 150,
        comprehensive_score: 75,
      }),
    );
    expect(metric('CHANGE')?.className).toContain('negative');
    expect(metric('CHANGE')?.textContent).toBe('-3.00%');
    // SOL traded, as the label says, not its dollar value at 150.
    expect(metric('VOL (SOL)')?.textContent).toBe('2.00');
    expect(metric('SCORE')?.className).toContain('excellent');
    expect(metric('MCAP')?.textContent).toBe('--');
    act(() => fakeBridge.emit('individual-token-update', { mint: 'other' }));
    expect(document.querySelector('.status-dot.offline')).toBeNull();
  });

  it('keeps the live figures when the token card reports its records to the view', async () => {
    fakeBridge.answer('get_trading_configuration', () => ({ global_config: { timeframe_mode: 'ohlcv' } }));
    fakeBridge.answer('list_available_strategies', () => []);
    fakeBridge.answer('get_open_trades_for_token', () => []);
    // A mint of its own: the token store outlives a test and takes every update as a row.
    const mint = 'Live7kQ2mZyGQRZpump';
    fakeBridge.answer('get_token_data_by_mint', () => ({ mint, symbol: 'LIVE', market_cap: 999, total_volume: 2 }));
    const view = (shown: string, tokenMetadata?: Record<string, unknown>) => (
      <TokensProvider>
        <Analysis selectedMint={shown} tokenMetadata={tokenMetadata} onBack={() => {}} />
      </TokensProvider>
    );
    const { rerender } = render(view(mint));
    await settle();
    await settle();
    const metric = (label: string) => screen.getByText(label).nextElementSibling?.textContent;
    expect(metric('MCAP')).toBe('$999.00');

    for (const price of [0.000002, 0.000003]) {
      await act(async () => {
        fakeBridge.emit('individual-token-update', {
          mint,
          current_price: price,
          current_market_cap: 1_234_567,
          liquidity_usd: 25_000,
          total_volume: 2,
          sol_usd_price: 150,
          price_change_total: -3,
          change24h_formatted: '-3.00%',
        });
        await vi.advanceTimersByTimeAsync(200);
      });
    }
    expect(metric('CHANGE')).toBe('-3.00%');
    expect(metric('PRICE')).toBe('0.000003000 SOL');
    expect(metric('MCAP')).toBe('$1.23M');
    expect(metric('LIQ')).toBe('$25.00K');
    expect(metric('VOL (SOL)')).toBe('2.00');

    rerender(view('Next5hW3mZyGQRZpump', { symbol: 'NEXT', market_cap: 5000 }));
    await settle();
    expect(metric('MCAP')).toBe('$5.00K');
    expect(metric('CHANGE')).toBeUndefined();
  });

  it('names the token from a trade row and copies the mint for 2 s', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    draw({ tradeTokenData: { name: 'Gone', symbol: 'GONE' }, sharedTokenData: { name: 'Other', symbol: 'OTH' } });
    await settle();
    expect(screen.getByRole('heading').textContent).toBe('Gone (GONE)');
    fireEvent.click(screen.getByTitle('Copy mint address'));
    await settle();
    expect(writeText).toHaveBeenCalledWith(MINT);
    expect(screen.getByText('Copied!')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(screen.getByText('Copied!')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByText('Copied!')).toBeNull();

    writeText.mockImplementation(() => Promise.reject(new Error('denied')));
    fireEvent.click(screen.getByTitle('Copy mint address'));
    await settle();
    expect(screen.queryByText('Copied!')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('Failed to copy mint address:', expect.any(Error));
  });
});
