import { describe, expect, it } from 'vitest';
import type { ChartPoint } from '../../src/analysis/chart/series';
import { fieldValue, INITIAL_PARAMS, paramsFromAnswer, simulatorConfig } from '../../src/backtesting/backtestParams';
import { tokensByTransactions } from '../../src/backtesting/chart/chartData';
import { fitBarSpace } from '../../src/backtesting/chart/indicators';
import { backtestMarkers, realMarkerTrade, simulatedMarkerTrade } from '../../src/backtesting/chart/markers';
import { rsiColor } from '../../src/backtesting/chart/registrations';
import { backtestTooltipContent } from '../../src/backtesting/chart/tooltip';
import { resultFigures } from '../../src/backtesting/figures';

const ANSWER = {
  strategy_name: 'score',
  global: { stop_loss_pct: 12, take_profit: { mode: 'sell_all', sell_all_at_pct: 80, steps: [] } },
  strategy: { entry_threshold: 55, custom_params: { min_market_cap: 30000 } },
};

describe('backtest parameters', () => {
  it.each([
    ['the stored values', ANSWER, { entry_score: 55, take_profit_pct: 80, stop_loss_pct: 12, min_market_cap: 30000 }],
    [
      'a take profit of 0 and no market cap',
      { ...ANSWER, global: { stop_loss_pct: 12, take_profit: { sell_all_at_pct: 0 } }, strategy: { entry_threshold: 55, custom_params: {} } },
      { entry_score: 55, take_profit_pct: 50, stop_loss_pct: 12, min_market_cap: 10000 },
    ],
    [
      'a market cap of 0 and no take-profit record',
      { ...ANSWER, global: { stop_loss_pct: 12 }, strategy: { entry_threshold: 55, custom_params: { min_market_cap: 0 } } },
      { entry_score: 55, take_profit_pct: 50, stop_loss_pct: 12, min_market_cap: 10000 },
    ],
  ])('are taken from %s', (_, answer, taken) => {
    expect(paramsFromAnswer(answer)).toEqual({ ...INITIAL_PARAMS, ...taken });
  });

  it.each([
    ['no strategy', { global: ANSWER.global }],
    ['no custom parameters', { global: ANSWER.global, strategy: { entry_threshold: 55 } }],
    ['no global settings', { strategy: ANSWER.strategy }],
    ['nothing', null],
  ])('are not built from an answer with %s', (_, answer) => {
    expect(paramsFromAnswer(answer)).toBeNull();
  });

  it('go to the simulator as a whole configuration, the market cap as its liquidity floor', () => {
    expect(simulatorConfig({ ...INITIAL_PARAMS, min_market_cap: 25000, ignore_take_profit: true })).toEqual({
      entry_score: 60,
      take_profit_pct: 50,
      stop_loss_pct: 20,
      min_market_cap: 25000,
      ignore_stop_loss: false,
      ignore_take_profit: true,
      ignore_trailing_stop: false,
      min_liquidity_usd: 25000,
      min_volume_24h: 0,
      min_buy_sell_ratio: 0,
    });
  });

  it.each([
    ['take_profit_pct', '0', 10],
    ['take_profit_pct', '', 10],
    ['take_profit_pct', 'abc', 10],
    ['take_profit_pct', '700', 700],
    ['stop_loss_pct', '0', 5],
    ['stop_loss_pct', '', 5],
    ['stop_loss_pct', '2.5', 2.5],
    ['min_market_cap', '', 0],
    ['min_market_cap', '0', 0],
    ['min_market_cap', '-1000', -1000],
  ] as const)('%s typed as "%s" is %d', (field, text, value) => {
    expect(fieldValue(field, text)).toBe(value);
  });
});

describe('result figures', () => {
  const figure = (summary: Record<string, unknown> | undefined, label: string) => resultFigures(summary).find((f) => f.label === label);

  it.each([
    [{ win_rate: 50 }, 'Win Rate', '50.0%', 'positive'],
    [{ win_rate: 49.96 }, 'Win Rate', '50.0%', 'negative'],
    [{ total_pnl: 0.25 }, 'Total P&L', '+0.2500 SOL', 'positive'],
    [{ total_pnl: 0 }, 'Total P&L', '0.0000 SOL', 'neutral'],
    [{ average_pnl: -0.5 }, 'Avg P&L', '-0.5000 SOL', 'negative'],
    [{ profit_factor: 1 }, 'Profit Factor', '1.00x', 'neutral'],
    [{ profit_factor: 1.5 }, 'Profit Factor', '1.50x', 'positive'],
    [{ profit_factor: null }, 'Profit Factor', '0.00x', 'negative'],
    [{ sharpe_ratio: -0.374 }, 'Sharpe Ratio', '-0.37', 'negative'],
    [{ total_trades: 7 }, 'Total Trades', '7', 'neutral'],
  ])('%o shows %s as %s, %s', (summary, label, value, className) => {
    expect(figure(summary, label)).toEqual({ label, value, className });
  });

  it('read 0 without a result', () => {
    expect(resultFigures(undefined).map((f) => f.value)).toEqual(['0', '0.0%', '0.0000 SOL', '0.0000 SOL', '0.00x', '0.00']);
  });
});

const MINT = 'Dog0H8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';
const T0 = 1_767_348_005_000;
const points: ChartPoint[] = [0, 1, 2].map((i) => ({
  timestamp: T0 + i * 1000,
  open: 1,
  high: 1,
  low: 1,
  close: 1 + i,
  volume: 1,
}));

describe('backtest markers', () => {
  it('map a stored trade row onto the marker fields, dates in seconds read as such', () => {
    const row = { id: 'sim-1', mint: MINT, buy_price: 2e-6, open_date: T0 / 1000, sell_price: null, close_date: null, realized_pnl_pct: 0, exit_reason: null, is_real: true };
    expect(realMarkerTrade(row)).toEqual({
      mint: MINT,
      is_real: true,
      entry_timestamp: T0,
      entry_price: 2e-6,
      exit_timestamp: null,
      exit_price: null,
      pnl: 0,
      exit_reason: null,
    });
  });

  it('place the real trades first, in blue, then the simulated ones of the token', () => {
    const real = [
      realMarkerTrade({ mint: MINT, buy_price: 2, open_date: T0 + 400, sell_price: 3, close_date: T0 + 1600, realized_pnl_pct: 50 }),
      realMarkerTrade({ mint: MINT, buy_price: null, open_date: T0 }),
      realMarkerTrade({ mint: MINT, buy_price: 2, open_date: T0 + 2000, sell_price: 0, close_date: T0 + 2500 }),
    ];
    const simulated = [
      simulatedMarkerTrade({ index: 0, mint: 'Other', entry_timestamp: T0, entry_price: 1 }),
      simulatedMarkerTrade({ index: 1, mint: MINT, entry_timestamp: T0 + 500, entry_price: 1.5, exit_timestamp: T0 + 2000, exit_price: 3 }),
    ];
    const placed = backtestMarkers(real, simulated, MINT, points).map((m) => [m.id, m.name, m.points?.[0]]);
    expect(placed).toEqual([
      ['trade_0_buy', 'backtestRealBuyMarker', { timestamp: T0, value: 1 }],
      ['trade_0_sell', 'backtestRealSellMarker', { timestamp: T0 + 2000, value: 3 }],
      ['trade_2_buy', 'backtestRealBuyMarker', { timestamp: T0 + 2000, value: 3 }],
      // Half way between two points: the earlier one.
      ['trade_3_buy', 'backtestBuyMarker', { timestamp: T0, value: 1 }],
      ['trade_3_sell', 'backtestSellMarker', { timestamp: T0 + 2000, value: 3 }],
    ]);
  });

  it('sit at the trade itself on an empty chart and carry both times', () => {
    const trade = simulatedMarkerTrade({ mint: MINT, entry_timestamp: T0 + 123, entry_price: 4 });
    const [buy] = backtestMarkers([], [trade], MINT, []);
    expect(buy).toMatchObject({
      groupId: 'tradeMarkers',
      points: [{ timestamp: T0 + 123, value: 4 }],
      lock: true,
      visible: true,
      zLevel: 10,
      extendData: { tradeType: 'buy', price: 4, alignedPrice: 4, originalTimestamp: T0 + 123, alignedTimestamp: T0 + 123, tradeData: trade, isReal: false },
    });
  });

  it('list a trade given twice once', () => {
    const trade = simulatedMarkerTrade({ mint: MINT, entry_timestamp: T0, entry_price: 1 });
    expect(backtestMarkers([trade], [trade], MINT, points).map((m) => m.id)).toEqual(['trade_0_buy']);
  });

  it('explain a sell in plain lines, a missing entry as N/A and reason as Manual', () => {
    const trade = simulatedMarkerTrade({ mint: MINT, exit_price: 1e-6 });
    const [, sell] = backtestMarkers([], [{ ...trade, entry_timestamp: T0, entry_price: 2e-6, exit_timestamp: T0 + 1000 }], MINT, points);
    const content = backtestTooltipContent({ ...sell.extendData!, tradeData: { ...trade, entry_price: null, pnl: null } });
    expect(content.heading).toBe('📉 SELL SIGNAL');
    expect(content.lines.map((l) => [l.label, l.value, l.color])).toEqual([
      ['Token:', 'Dog0H8Wa...', undefined],
      ['Sell Price:', '0.000001000 SOL', undefined],
      ['Entry Price:', 'N/A', undefined],
      ['P&L:', '0.00%', '#22c55e'],
      ['Date:', new Date(T0 + 1000).toLocaleString(), undefined],
      ['Reason:', 'Manual', undefined],
    ]);
  });
});

describe('backtest chart', () => {
  it.each([
    [1200, 10, 50],
    [1200, 5000, 1],
    [900, 60, 15],
    [undefined, 100, 12],
    [0, 100, 12],
  ])('fits %s px to %i points with a bar space of %i', (width, count, space) => {
    expect(fitBarSpace(width, count)).toBe(space);
  });

  it('offers the busiest tokens first, equal counts in their order', () => {
    const rows = [
      { mint: 'a', transaction_count: 5 },
      { mint: 'b', transaction_count: 40 },
      { mint: 'c' },
      { mint: 'd', transaction_count: 40 },
    ];
    expect(tokensByTransactions(rows).map((r) => r.mint)).toEqual(['b', 'd', 'a', 'c']);
  });

  it.each([
    [undefined, '#888888'],
    [29.9, '#22c55e'],
    [30, '#eab308'],
    [70, '#eab308'],
    [70.1, '#ef4444'],
  ])('draws an RSI of %s in %s', (value, color) => {
    expect(rsiColor(value)).toBe(color);
  });
});
