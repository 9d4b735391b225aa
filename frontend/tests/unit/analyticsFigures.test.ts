import { describe, expect, it } from 'vitest';
import {
  balanceSharePercent,
  drawdownTone,
  formatMinutes,
  formatPercent,
  formatProfitFactor,
  formatSolAmount,
  winRatePercent,
} from '../../src/analytics/figures';

describe('panel figures', () => {
  it.each([
    ['closed trades', 3, 1, 5, 75],
    ['trades but none closed', 0, 0, 4, 0],
    ['no trades', 2, 2, 0, 0],
  ])('win rate with %s', (_, wins, losses, total, rate) => {
    expect(winRatePercent(wins, losses, total)).toBe(rate);
  });

  it.each([
    [0.5, 10, 5],
    [0, 10, 0],
    [0.5, 0, 0],
    [-1, 4, -25],
  ])('balance share of %d P&L on %d SOL is %d%%', (pnl, balance, share) => {
    expect(balanceSharePercent(pnl, balance)).toBe(share);
  });

  it.each([
    [10, 'positive'],
    [10.5, 'warning'],
    [20, 'warning'],
    [20.01, 'negative'],
  ])('drawdown of %d%% reads %s', (percent, tone) => {
    expect(drawdownTone(percent)).toBe(tone);
  });

  it('formats amounts, percentages, factors and durations, empty input as zero', () => {
    expect([formatSolAmount(1.5), formatSolAmount(undefined), formatSolAmount(Number.NaN)]).toEqual([
      '1.500000000 SOL',
      '0.000000000 SOL',
      '0.000000000 SOL',
    ]);
    expect([formatPercent(12.345), formatPercent(null)]).toEqual(['12.35%', '0.00%']);
    expect([formatProfitFactor(1.5), formatProfitFactor(null)]).toEqual(['1.50', 'N/A']);
    expect([formatMinutes(12.34), formatMinutes(undefined)]).toEqual(['12.3m', '0.0m']);
  });
});
