import { describe, expect, it } from 'vitest';
import {
  formatCompact,
  formatCount,
  formatLiquidity,
  formatMarketCap,
  formatPercentAdaptive,
  formatSolPrice,
  formatSolPriceCompact,
  subscriptZeros,
} from '../../src/shared/format';
import { scoreColor } from '../../src/shared/scoreColor';

describe('number formats', () => {
  it.each([
    ['formatSolPrice', () => formatSolPrice(0.0000000669), '0.00000006690 SOL'],
    ['formatSolPrice', () => formatSolPrice(0.0000000000015), '0.000000000001500 SOL'],
    ['formatSolPrice', () => formatSolPrice(1e-30), '0.00000000000000000000 SOL'],
    ['formatSolPrice', () => formatSolPrice(0.00009), '0.00009000 SOL'],
    ['formatSolPrice', () => formatSolPrice(0.0001), '0.000100 SOL'],
    ['formatSolPrice', () => formatSolPrice(0.5), '0.500000 SOL'],
    ['formatSolPrice', () => formatSolPrice(1234.5), '1234.5000 SOL'],
    ['formatSolPrice', () => formatSolPrice(0), 'N/A'],
    ['formatSolPrice', () => formatSolPrice(undefined), 'N/A'],
    ['formatSolPriceCompact', () => formatSolPriceCompact(0.0000003158), '0.0₆3158 SOL'],
    ['formatSolPriceCompact', () => formatSolPriceCompact(0.5), '0.500000 SOL'],
    ['formatSolPriceCompact', () => formatSolPriceCompact(0), 'N/A'],
    // The chart library's folded decimals as a trader reads them.
    ['subscriptZeros', () => subscriptZeros('0.000000058851'), '0.0₇58851'],
    ['subscriptZeros', () => subscriptZeros(0.000000000000123), '1.23e-13'],
    ['subscriptZeros', () => subscriptZeros('0.000000000000123'), '0.0₁₂123'],
    ['subscriptZeros', () => subscriptZeros('0.00123'), '0.00123'],
    ['subscriptZeros', () => subscriptZeros('-0.0001'), '-0.0₃1'],
    ['subscriptZeros', () => subscriptZeros('1,234.5'), '1,234.5'],
    ['formatPercentAdaptive', () => formatPercentAdaptive(0), '0.0000%'],
    ['formatPercentAdaptive', () => formatPercentAdaptive(0.005), '0.0050%'],
    ['formatPercentAdaptive', () => formatPercentAdaptive(-3.14159), '-3.14%'],
    ['formatPercentAdaptive', () => formatPercentAdaptive(undefined), '0.00%'],
    ['formatPercentAdaptive', () => formatPercentAdaptive(12.3456, 1), '12.3%'],
    ['formatCompact', () => formatCompact(2_500_000_000), '2.50B'],
    ['formatCompact', () => formatCompact(1_234_567), '1.23M'],
    ['formatCompact', () => formatCompact(1_500), '1.50K'],
    ['formatCompact', () => formatCompact(0.005), '0.005000'],
    ['formatCompact', () => formatCompact(0.0000001), '0.000000100'],
    ['formatCompact', () => formatCompact(0.25), '0.2500'],
    ['formatCompact', () => formatCompact(42), '42.00'],
    ['formatCompact', () => formatCompact(-2_000_000), '-2.00M'],
    ['formatCompact', () => formatCompact(null, '$', 'SOL'), '$0 SOL'],
    ['formatCompact', () => formatCompact(1_500, '$', 'SOL'), '$1.50K SOL'],
    ['formatMarketCap', () => formatMarketCap(45_000), '$45.00K'],
    ['formatLiquidity', () => formatLiquidity(-5), '$0'],
    ['formatLiquidity', () => formatLiquidity(0.005), '$<0.01'],
    ['formatLiquidity', () => formatLiquidity(25_000), '$25.00K'],
    ['formatLiquidity', () => formatLiquidity(150), '$150.00'],
    ['formatLiquidity', () => formatLiquidity(Number.NaN), '$0'],
    ['formatLiquidity', () => formatLiquidity(Number.POSITIVE_INFINITY), '$0'],
    ['formatCount', () => formatCount(1_234_567), '1.2M'],
    ['formatCount', () => formatCount(15_300), '15.3K'],
    ['formatCount', () => formatCount(999), '999'],
    ['formatCount', () => formatCount(undefined), '0'],
  ])('%s gives %#', (_name, format, expected) => {
    expect(format()).toBe(expected);
  });
});

describe('scoreColor', () => {
  it.each([
    [0, '#c11515'],
    [9.99, '#c11515'],
    [10, '#c13815'],
    [25, '#c15a15'],
    [50, '#c1c115'],
    [75, '#7cc115'],
    [90, '#38c115'],
    [100, '#15c115'],
    [150, '#15c115'],
    [-20, '#c11515'],
    ['87', '#c11515'],
    [Number.NaN, '#c11515'],
    [undefined, '#c11515'],
  ])('of %s is %s', (score, colour) => {
    expect(scoreColor(score)).toBe(colour);
  });
});
