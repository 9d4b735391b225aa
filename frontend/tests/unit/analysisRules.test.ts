import { describe, expect, it } from 'vitest';
import { histogramFill, isCalculating, macdValues, requiredTransactions, signalClass, velocityText } from '../../src/analysis/macdRules';
import {
  closeConcernsPanel,
  manualTakeProfitText,
  manualTrade,
  panelSettings,
  pnlText,
  positionStats,
  valuedTrade,
} from '../../src/analysis/manualTrade';
import { compactAmount, describedScore, scoreClass, scoreText } from '../../src/analysis/metricTexts';
import { prependTransaction, solAmountText, tokenAmountText, transactionTime } from '../../src/analysis/transactionList';

describe('header figures', () => {
  it.each([
    [1_234_567, '$', '$1.23M'],
    [999, '$', '$999.00'],
    [45_600, '$', '$45.60K'],
    [0, '$', '--'],
    [undefined, '$', '--'],
    [2_500, '', '2.50K'],
  ])('amount %s with sign "%s" reads %s', (value, sign, text) => {
    expect(compactAmount(value, sign)).toBe(text);
  });

  it.each([
    [74.95, '75.0', 'good'],
    [75, '75.0', 'excellent'],
    [55, '55.0', 'good'],
    [35, '35.0', 'moderate'],
    [34.9, '34.9', 'poor'],
  ])('score %s reads %s in class %s', (score, text, className) => {
    expect(scoreText(score)).toBe(text);
    expect(scoreClass(score)).toBe(className);
  });

  it.each([
    [72.46, '72.5'],
    [0, '0'],
    [undefined, 'N/A'],
    [null, 'N/A'],
  ])('describes the score %s as %s', (score, text) => {
    expect(describedScore(score)).toBe(text);
  });
});

describe('MACD card rules', () => {
  it.each([
    [{ slow_period: 100, signal_period: 50 }, 150],
    [{}, 35],
    [null, 35],
  ])('needs for %o %i transactions', (config, count) => {
    expect(requiredTransactions(config)).toBe(count);
  });

  it('takes exactly the MACD fields an update carries', () => {
    expect(macdValues({ mint: 'M', macd_signal: 'Buy' })).toEqual({ signal: 'Buy' });
    expect(isCalculating(macdValues({ macd_signal: 'Buy' }))).toBe(true);
    expect(isCalculating(macdValues({ macd_dif: 0, macd_dea: 0, macd_histogram: 1e-9 }))).toBe(false);
    expect(macdValues({ mint: 'M', transaction_count: 3 })).toBeNull();
  });

  it.each([
    ['Strong Buy', 'strong-buy'],
    ['Buy', 'buy'],
    ['Strong Sell', 'strong-sell'],
    ['Weak Sell', 'sell'],
    ['Neutral', 'neutral'],
  ])('gives the signal %s the class %s', (signal, className) => {
    expect(signalClass(signal)).toBe(className);
  });

  it.each([
    [1_250, '1.3k tx/min'],
    [999.6, '1000 tx/min'],
    [12.4, '12 tx/min'],
    [Number.NaN, '0 tx/min'],
  ])('writes the velocity %s as %s', (velocity, text) => {
    expect(velocityText(velocity)).toBe(text);
  });

  it.each([
    [5e-8, 50],
    [-5e-8, 50],
    [2e-7, 100],
  ])('fills the bar for the histogram %s to %i %', (histogram, fill) => {
    expect(histogramFill(histogram)).toBeCloseTo(fill, 9);
  });
});

describe('live transaction list', () => {
  it('moves a known signature to the top and keeps 30', () => {
    const list = Array.from({ length: 30 }, (_, i) => ({ signature: `s${i}` }));
    expect(prependTransaction(list, { signature: 's5', price: 1 }).map((t) => t.signature).slice(0, 7)).toEqual([
      's5',
      's0',
      's1',
      's2',
      's3',
      's4',
      's6',
    ]);
    const grown = prependTransaction(list, { signature: 'new' });
    expect(grown).toHaveLength(30);
    expect(grown.at(-1)?.signature).toBe('s28');
  });

  it.each([
    [{ timestamp: 1_700_000_000 }, new Date(1_700_000_000_000)],
    [{ timestamp_ms: 1_700_000_000_123, timestamp: 5 }, new Date(1_700_000_000_123)],
  ])('shows the local time of %o', (tx, date) => {
    const two = (n: number) => String(n).padStart(2, '0');
    expect(transactionTime(tx)).toBe(`${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`);
  });

  it.each([
    [{ time_formatted: '10:00:00' }, '10:00:00'],
    [{}, 'N/A'],
    [{ timestamp: 'later', time_formatted: 'x' }, 'x'],
  ])('falls back for %o to %s', (tx, text) => {
    expect(transactionTime(tx)).toBe(text);
  });

  it.each([
    [{ token_amount_formatted: 'Unknown', sol_amount_formatted: 'N/A' }, 'Amount N/A', 'SOL N/A'],
    [{}, '0.00 tokens', '0.0000 SOL'],
    [{ token_amount_formatted: '1.2M', sol_amount_formatted: '0.5000' }, '1.2M tokens', '0.5000 SOL'],
  ])('writes the amounts of %o', (tx, tokens, sol) => {
    expect(tokenAmountText(tx)).toBe(tokens);
    expect(solAmountText(tx)).toBe(sol);
  });
});

describe('manual trading rules', () => {
  const steps = { mode: 'partial_steps', steps: [{ profit_pct: 10, sell_percentage: 50 }, { profit_pct: 50, sell_percentage: 50 }] };
  const strategies = (ignore: unknown) => ({ bollinger: { custom_params: { ignore_take_profit: ignore } }, momentum: { custom_params: {} } });
  it.each([
    ['the active strategy ignores take profit', 'bollinger', strategies(true), steps,
      'Manual buys get no take profit: the active strategy "bollinger" ignores it. Stop loss and trailing stop still apply.'],
    ['it says so in text, in any case', 'bollinger', strategies('TRUE'), steps,
      'Manual buys get no take profit: the active strategy "bollinger" ignores it. Stop loss and trailing stop still apply.'],
    ['a number does not count', 'bollinger', strategies(1), steps, 'Manual buys take profit in steps: +10% sells 50%, +50% sells 50%.'],
    ['an unknown active strategy reads the first one', 'none', strategies(true), steps,
      'Manual buys get no take profit: the active strategy "none" ignores it. Stop loss and trailing stop still apply.'],
    ['sell all', 'momentum', strategies(true), { mode: 'sell_all', sell_all_at_pct: 40 }, 'Manual buys sell all at +40%.'],
    ['take profit off', 'momentum', strategies(true), { mode: 'disabled' }, 'Manual buys get no take profit.'],
  ])('says what take profit a manual buy gets when %s', (_, active, configs, takeProfit, text) => {
    expect(manualTakeProfitText({ active_strategy: active, strategy_configs: configs, global_config: { take_profit: takeProfit } })).toBe(text);
  });

  it('builds the trade in the key order the back end reads', () => {
    const trade = manualTrade({
      mint: 'MINT',
      tokenPrice: 0.000002,
      tokenSymbol: 'DOG',
      settings: panelSettings({ buy_amount_sol: 0.25, trading_mode: 'Simulation', manual_trades_auto_sell_enabled: false }),
      now: 1_767_355_200_000,
    });
    expect(Object.keys(trade).slice(0, 16)).toEqual([
      'id',
      'mint',
      'symbol',
      'name',
      'amountSOL',
      'buyPrice',
      'sellPrice',
      'openDate',
      'closeDate',
      'status',
      'mode',
      'signature',
      'maxChangePct',
      'auto',
      'autoSellForbidden',
      'strategy',
    ]);
    expect(trade.id).toMatch(/^manual-1767355200000-[0-9a-z]{9}$/);
    expect(trade).toMatchObject({ name: 'DOG', amountSOL: 0.25, mode: 'simulation', autoSellForbidden: true, image: null, currentPrice: 0.000002 });
  });

  it('falls back to the defaults of a missing configuration', () => {
    const trade = manualTrade({ mint: 'MINT', settings: panelSettings(undefined), now: 1 });
    expect(trade).toMatchObject({ symbol: 'TOKEN', name: 'Manual Trade', amountSOL: 0.1, buyPrice: 0, mode: 'simulation', autoSellForbidden: false });
    expect(panelSettings(undefined).maxTradesPerToken).toBe(1);
  });

  it('values open trades at the header price', () => {
    const trades = [
      valuedTrade({ amountSOL: 0.1, buyPrice: 0.000002 }, 0.000003),
      valuedTrade({ amount_sol: 0.2, buy_price: 0 }, 0.000003),
    ];
    const stats = positionStats(trades);
    expect(stats.totalInvestedSOL).toBeCloseTo(0.3);
    expect(stats.unrealizedPnL).toBeCloseTo(0.05);
    expect(trades[1].changePct).toBe(0);
    expect(pnlText(positionStats([trades[0]]))).toBe('+0.0500 (+50.0%)');
    expect(pnlText(positionStats([valuedTrade({ amountSOL: 0.1, buyPrice: 0.000004 }, 0.000003)]))).toBe('-0.0250 (-25.0%)');
  });

  it.each([
    [{ trade_id: 'a1', pnl_pct: 4 }, true],
    [{ trade_id: 'zz' }, false],
    [{ trade_id: 'zz', closed_trade: { mint: 'MINT' } }, true],
    [{ trade_id: 'zz', closed_trade: { mint: 'OTHER' } }, false],
    [null, false],
  ])('counts the close %o as its own: %s', (payload, concerns) => {
    expect(closeConcernsPanel(payload, 'MINT', [{ id: 'a1' }])).toBe(concerns);
  });
});
