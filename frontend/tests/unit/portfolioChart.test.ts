import { describe, expect, it } from 'vitest';
import { formatSOL } from '../../src/analytics/figures';
import { portfolioOption, tooltipPosition } from '../../src/analytics/portfolioOption';
import { buildPortfolioState, kindOfChange, THIRTY_DAYS_MS } from '../../src/analytics/portfolioState';
import { exitReason, formatDuration, tooltipMarkup, type ClosedTrade } from '../../src/analytics/portfolioTooltip';

const NOW = 1_767_000_000_000;

const point = (timestamp: number, portfolio_value: number, extra: Record<string, unknown> = {}) => ({
  timestamp,
  portfolio_value,
  trade_pnl: 0,
  cumulative_pnl: 0,
  trade_id: 'initial',
  mint_address: '',
  ...extra,
});

describe('portfolio state', () => {
  it('builds from the history: seconds become ms, start, current, peak and return', () => {
    const state = buildPortfolioState(
      [point(1_766_000_000, 10), point(NOW - 1000, 12.5), point(NOW, 11)],
      {},
      NOW,
    );
    expect(state.data.map((p) => p.timestamp)).toEqual([1_766_000_000_000, NOW - 1000, NOW]);
    expect(state).toMatchObject({ starting_value: 10, current_value: 11, peak_value: 12.5 });
    expect(state.total_return_pct).toBeCloseTo(10);
  });

  it('starts at 1 when the first value is 0, and one point returns nothing', () => {
    expect(buildPortfolioState([point(NOW - 1, 0), point(NOW, 2)], {}, NOW)).toMatchObject({
      starting_value: 1,
      current_value: 2,
      total_return_pct: 100,
    });
    expect(buildPortfolioState([point(NOW, 7)], {}, NOW)).toMatchObject({
      starting_value: 7,
      current_value: 7,
      peak_value: 7,
      total_return_pct: 0,
    });
  });

  it.each([
    ['no overview figures', {}, [10, 10], 0],
    ['an initial and a current balance', { initial_balance_sol: 5, current_balance_sol: 6, total_realized_pnl: 1 }, [5, 6], 1],
  ])('without history draws two points over 30 days from %s', (_, overview, values, realized) => {
    for (const history of [undefined, []]) {
      const state = buildPortfolioState(history, overview, NOW);
      expect(state.data).toEqual([
        { timestamp: NOW - THIRTY_DAYS_MS, value: values[0], trade_pnl: 0, cumulative_pnl: 0 },
        { timestamp: NOW, value: values[1], trade_pnl: realized, cumulative_pnl: realized },
      ]);
      expect(state.peak_value).toBe(Math.max(...values));
    }
  });

  it.each([
    [0.0011, 'Profit'],
    [0.001, 'Neutral'],
    [10 - 9.999, 'Neutral'],
    [-0.001, 'Neutral'],
    [-0.0011, 'Loss'],
  ])('a change of %d is %s', (change, kind) => {
    expect(kindOfChange(change)).toBe(kind);
  });
});

describe('portfolio series', () => {
  it('draws one named two-point series per neighbouring pair, coloured by the later change', () => {
    const state = buildPortfolioState([point(1, 10), point(2, 10.5), point(3, 10.499), point(4, 9)], {}, NOW);
    const { series } = portfolioOption(state, [], formatSOL);
    expect(series.map((s) => [s.name, 'lineStyle' in s && s.lineStyle])).toEqual([
      ['Profit Segment 0', { color: '#10B981', width: 4 }],
      ['Neutral Segment 1', { color: '#3B82F6', width: 4 }],
      ['Loss Segment 2', { color: '#EF4444', width: 4 }],
    ]);
    // Every point keeps its own colour at both ends of the segments it joins.
    const second = series[0].data as { value: number[]; itemStyle: { color: string } }[];
    expect(second.map((d) => [d.value, d.itemStyle.color])).toEqual([
      [[1000, 10], '#3B82F6'],
      [[2000, 10.5], '#10B981'],
    ]);
  });

  it('has no series for one point and one empty series for none', () => {
    expect(portfolioOption(buildPortfolioState([point(1, 5)], {}, NOW), [], formatSOL).series).toEqual([]);
    const empty = { data: [], starting_value: 1, current_value: 1, peak_value: 1, total_return_pct: 0 };
    expect(portfolioOption(empty, [], formatSOL).series).toEqual([
      { type: 'line', name: 'Portfolio Value', data: [], itemStyle: { color: '#3B82F6' } },
    ]);
  });

  it.each([
    ['a point in the lower half goes above it', [200, 300], [100, 85]],
    ['a point in the upper half goes below it', [200, 100], [100, 115]],
    ['near the left edge it stays 5 px inside', [20, 100], [5, 115]],
    ['near the right edge it stays 5 px inside', [790, 100], [595, 115]],
  ])('tooltip placement: %s', (_, at, expected) => {
    expect(tooltipPosition(at as [number, number], [200, 200], [800, 400])).toEqual(expected);
  });
});

describe('portfolio tooltip', () => {
  const auto: ClosedTrade = { id: 't', auto: true };
  it.each([
    ['no trade found', undefined, 0, 'Manual Close', '🔴'],
    ['"Take Profit Completed"', { close_reason: 'Take Profit Completed' }, 1, 'Take Profit Completed', '🎯'],
    ['"Manual Close (User Action)"', { close_reason: 'Manual Close (User Action)' }, 1, 'Manual Close (User Action)', '👤'],
    ['a trailing stop', { close_reason: 'TRAILING STOP triggered at 12%' }, 1, 'TRAILING STOP triggered at 12%', '📈'],
    ['a strategy exit', { close_reason: 'STRATEGY EXIT: macd cross' }, 1, 'STRATEGY EXIT: macd cross', ' '],
    ['a stop loss', { close_reason: 'stop_loss' }, -1, 'stop_loss', '🛑'],
    ['another reason', { close_reason: 'rug detected' }, -1, 'rug detected', '🤖'],
    ['take-profit steps', { take_profit_mode: 'partial_steps' }, 1, 'Take Profit Steps', '🎯'],
    ['an automatic gain', auto, 1, 'Take Profit Hit', '🎯'],
    ['an automatic loss', auto, 0, 'Stop Loss Hit', '🛑'],
    ['a named strategy', { ...auto, strategy: 'momentum' }, 1, 'Strategy Exit (momentum)', '🔄'],
    ['a manual trade without reason', { id: 'm' }, 1, 'Manual Close', '🔴'],
  ])('exit reason of %s', (_, trade, profit, reason, icon) => {
    expect(exitReason(trade as ClosedTrade | undefined, profit)).toEqual({ reason, icon });
  });

  it.each([
    [1_700_000_000, 1_700_007_500, '2h 5m'],
    [1_700_000_000, 1_700_000_090, '1m'],
    [1_700_000_000_000, 1_700_000_045_000, '45s'],
  ])('duration from %d to %d is %s', (open, close, text) => {
    expect(formatDuration(open, close)).toBe(text);
  });

  const markup = (p: Record<string, unknown>, trades: ClosedTrade[] = [], change = 0) =>
    tooltipMarkup(buildPortfolioState([p], {}, NOW).data[0], change, trades, formatSOL);

  it('shows the first point of the history without header, with its id', () => {
    const html = markup(point(NOW, 10));
    expect(html).not.toContain('pt-header');
    expect(html).toContain('ID: initial...');
    expect(html).toContain('Manual Close');
  });

  it('describes the trade behind a point, and cuts long names', () => {
    const trade: ClosedTrade = { id: 'trade_12345678_abc', pnl: 0.05, amountSOL: 0.1, symbol: 'DOG', name: 'A name that is much longer than allowed', mint: 'M1', close_reason: 'Take Profit Completed', openDate: 1_700_000_000, closeDate: 1_700_007_500 };
    const html = markup(point(NOW, 10.05, { trade_id: trade.id, mint_address: '', trade_pnl: 0.04 }), [trade], 0.05);
    expect(html).toContain('A name that is much longe...');
    expect(html).toContain('+50.0%');
    expect(html).toContain('+0.050000000 SOL');
    expect(html).toContain('Duration: 2h 5m');
    expect(html).toContain('ID: trade_12...');
    expect(html).toContain('pt-image-placeholder');
  });

  it('shows 0.0% for a trade of no amount, and "Invalid Date" for a bad time', () => {
    const trade: ClosedTrade = { id: 'x', pnl: -0.2, amountSOL: 0, mint: 'M' };
    const html = markup(point(Number.NaN, 1, { trade_id: 'x' }), [trade], -0.2);
    expect(html).toContain('>0.0%');
    expect(html).toContain('-0.200000000 SOL');
    expect(html).toContain('Invalid Date • Invalid Time');
  });

  it('escapes every text taken from the point or the trade', () => {
    const evil = '<img src=x onerror="alert(1)">';
    const trade: ClosedTrade = { id: 'x', mint: 'M', close_reason: evil, strategy: evil };
    const html = markup(
      point(NOW, 1, { trade_id: 'x', token_symbol: evil, token_name: '<b>n</b>', token_image: '" onload="x' }),
      [trade],
    );
    const doc = new DOMParser().parseFromString(html, 'text/html');
    expect(doc.querySelectorAll('img')).toHaveLength(1);
    expect(doc.querySelector('img')!.getAttribute('src')).toBe('" onload="x');
    expect(doc.querySelector('img')!.getAttribute('onload')).toBeNull();
    expect(doc.querySelector('b')).toBeNull();
    expect(doc.querySelector('.pt-symbol')!.textContent).toBe(evil);
  });
});
