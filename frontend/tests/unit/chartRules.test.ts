import { describe, expect, it } from 'vitest';
import { alignToBar, tradeMarkers, type MarkerData } from '../../src/analysis/chart/markers';
import {
  applyCandleClosed,
  chartTime,
  mergeCandleTransaction,
  mergeLiveTransaction,
  type ChartPoint,
} from '../../src/analysis/chart/series';
import { configuredTimeframe, timeframeButtons, timeframeMs, timeframePeriod } from '../../src/analysis/chart/timeframes';
import { tooltipContent } from '../../src/analysis/chart/tooltipLines';

const NOW = Date.UTC(2026, 0, 2, 10, 10, 0);
const at = (h: number, m: number, s: number) => Date.UTC(2026, 0, 2, h, m, s);

function candle(timestamp: number, price: number, extra: ChartPoint['extendData'] = { score: 0 }): ChartPoint {
  return { timestamp, open: price, high: price, low: price, close: price, volume: 1, extendData: extra };
}

describe('time frames', () => {
  it.each([
    ['15s', { type: 'second', span: 15 }, 15_000],
    ['1m', { type: 'minute', span: 1 }, 60_000],
    ['4h', { type: 'hour', span: 4 }, 14_400_000],
    ['1d', { type: 'day', span: 1 }, 86_400_000],
    ['m', { type: 'minute', span: 1 }, 60_000],
    ['3w', { type: 'minute', span: 1 }, 180_000],
    [undefined, { type: 'minute', span: 1 }, 60_000],
  ])('%s is the period %o of %i ms', (text, period, ms) => {
    expect(timeframePeriod(text)).toEqual(period);
    expect(timeframeMs(text)).toBe(ms);
  });

  it.each([
    [{ timeframe_seconds: 15 }, ['15s', '1m', '5m', '15m', '30m', '1h', '4h', '12h', '1d']],
    [{ timeframe_seconds: 90 }, ['1m', '90s', '5m', '15m', '30m', '1h', '4h', '12h', '1d']],
    [{ timeframe_seconds: 300 }, ['1m', '5m', '15m', '30m', '1h', '4h', '12h', '1d']],
    [{ timeframe_seconds: 172_800 }, ['1m', '5m', '15m', '30m', '1h', '4h', '12h', '1d', '172800s']],
    [{ timeframe_mode: 'live', timeframe_seconds: 15 }, ['1m', '5m', '15m', '30m', '1h', '4h', '12h', '1d']],
    [{}, ['1s', '1m', '5m', '15m', '30m', '1h', '4h', '12h', '1d']],
  ])('the buttons for %o', (global, labels) => {
    expect(timeframeButtons(global).map((b) => b.label)).toEqual(labels);
  });

  it.each([
    [{ timeframe_mode: 'live', timeframe_seconds: 15 }, '1s'],
    [{ timeframe_mode: 'ohlcv', timeframe_seconds: 15 }, '15s'],
    [{ timeframe_mode: 'candles', timeframe_seconds: 15 }, '15s'],
    [{ timeframe_mode: 'ohlcv' }, '1s'],
    [{ timeframe_seconds: 0 }, '1s'],
  ])('the configuration %o starts at %s', (global, timeframe) => {
    expect(configuredTimeframe(global)).toBe(timeframe);
  });
});

describe('live series', () => {
  it.each([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_000, 1_700_000_000_000],
    [1_700_000_000_000.7, 1_700_000_000_000],
    [0, NOW],
    [-5, NOW],
    ['soon', NOW],
  ])('reads the time %s as %i', (value, ms) => {
    expect(chartTime(value, NOW)).toBe(ms);
  });

  it('folds trades of one second into one point and keeps the series in order', () => {
    const second = at(10, 9, 30);
    let series = mergeLiveTransaction([], { price: 2, sol_amount: 1, timestamp_ms: second + 900 }, NOW);
    series = mergeLiveTransaction(series, { price: 1, amount: 0.5, timestamp_ms: second - 1000, comprehensive_score: 40 }, NOW);
    series = mergeLiveTransaction(series, { price: 3, sol_amount: 2, timestamp_ms: second + 100, rsi_value: 55 }, NOW);
    expect(series).toEqual([
      { timestamp: second - 1000, open: 1, high: 1, low: 1, close: 1, volume: 0.5, extendData: { score: 40, rsi_value: undefined } },
      { timestamp: second, open: 2, high: 3, low: 2, close: 3, volume: 3, extendData: { score: 0 } },
    ]);
  });

  it('keeps the older score when the newer trade has none', () => {
    const second = at(10, 9, 30);
    const series = [candle(second, 2, { score: 61 })];
    expect(mergeLiveTransaction(series, { price: 4, timestamp_ms: second + 5 }, NOW)[0].extendData).toEqual({ score: 61 });
  });
});

describe('candle series', () => {
  const hour = 3_600_000;

  it.each([
    ['1h: 10:07:33 goes into 10:00:00', hour, at(10, 7, 33), at(10, 8, 0), at(10, 0, 0)],
    ['1h: 10:17:33 falls in a bucket begun more than 600 s before', hour, at(10, 17, 33), at(10, 17, 33), null],
    ['15m: 10:09:59 still updates 10:00:00', 900_000, at(10, 9, 59), at(10, 10, 0), at(10, 0, 0)],
    ['15m: 10:12:00 is ignored until the next bucket', 900_000, at(10, 12, 0), at(10, 12, 0), null],
    ['15m: 10:15:00 opens the next bucket', 900_000, at(10, 15, 0), at(10, 15, 0), at(10, 15, 0)],
    ['1m: 9 minutes old still counts', 60_000, NOW - 9 * 60_000, NOW, NOW - 9 * 60_000],
    ['1m: 11 minutes old is ignored', 60_000, NOW - 11 * 60_000, NOW, null],
  ])('%s', (_, bucketMs, time, now, bucket) => {
    const merged = mergeCandleTransaction([], { price: 1, timestamp_ms: time }, bucketMs, now);
    expect(merged.candle?.timestamp ?? null).toBe(bucket);
  });

  it('extends the candle of its bucket and keeps its open', () => {
    const start = at(10, 9, 0);
    const series = [{ ...candle(start, 2, { score: 50, rsi_value: 40 }), high: 2.5, low: 1.5 }];
    const { series: next } = mergeCandleTransaction(series, { price: 3, sol_amount: 2, timestamp_ms: start + 30_000 }, 60_000, NOW);
    expect(next).toEqual([
      { timestamp: start, open: 2, high: 3, low: 1.5, close: 3, volume: 3, extendData: { score: 50, rsi_value: 40 } },
    ]);
  });

  it('keeps the newest 200 candles', () => {
    const series = Array.from({ length: 200 }, (_, i) => candle(NOW - (200 - i) * 1000, 1));
    const { series: next } = mergeCandleTransaction(series, { price: 2, timestamp_ms: NOW }, 1000, NOW);
    expect(next).toHaveLength(200);
    expect(next[0].timestamp).toBe(series[1].timestamp);
    expect(next.at(-1)?.timestamp).toBe(NOW);
  });

  it('writes a closed candle onto the last point only when it carries an RSI', () => {
    const series = [candle(1000, 1, { score: 10 }), candle(2000, 2, { score: 20 })];
    expect(applyCandleClosed(series, { mint: 'M', comprehensive_score: 30 })).toBeNull();
    expect(applyCandleClosed(series, { mint: 'M', rsi_value: null })).toBeNull();
    expect(applyCandleClosed(series, { mint: 'M', rsi_value: 61 })?.at(-1)?.extendData).toEqual({ score: 20, rsi_value: 61 });
    expect(applyCandleClosed(series, { rsi_value: 61, comprehensive_score: 33 })?.[0]).toBe(series[0]);
  });
});

describe('trade markers', () => {
  const bars = [candle(at(10, 0, 7), 1), candle(at(10, 0, 8), 2)];

  it.each([
    ['07.500 goes to the earlier of two equally near bars', at(10, 0, 7) + 500, at(10, 0, 7), 1],
    ['07.600 goes to 08', at(10, 0, 7) + 600, at(10, 0, 8), 2],
    ['a time past the last bar goes to it', at(10, 5, 0), at(10, 0, 8), 2],
  ])('%s', (_, time, timestamp, value) => {
    expect(alignToBar(bars, time, 9)).toEqual({ timestamp, value });
  });

  it('stays at the trade itself on an empty chart', () => {
    expect(alignToBar([], 1234, 9)).toEqual({ timestamp: 1234, value: 9 });
  });

  const trade = { id: 5, buyPrice: 2, openDate: at(10, 0, 7) + 600, status: 'closed', sellPrice: 1, closeDate: at(10, 0, 7) };

  it.each([
    ['a closed trade gets both', trade, ['trade_5_buy_3', 'trade_5_sell_3']],
    ['no buy price, no markers', { ...trade, buyPrice: 0 }, []],
    ['a missing buy price, no markers', { ...trade, buyPrice: undefined }, []],
    ['an open trade, no sell', { ...trade, status: 'open' }, ['trade_5_buy_3']],
    ['no close date, no sell', { ...trade, closeDate: undefined }, ['trade_5_buy_3']],
    ['a zero sell price, no sell', { ...trade, sellPrice: 0 }, ['trade_5_buy_3']],
  ])('%s', (_, record, ids) => {
    expect(tradeMarkers(record, 3, bars, NOW).map((m) => m.id)).toEqual(ids);
  });

  it('carries the trade and both times in the marker', () => {
    const [buy] = tradeMarkers(trade, 0, bars, NOW);
    expect(buy).toMatchObject({
      name: 'buyMarker',
      groupId: 'tradeMarkers',
      lock: true,
      zLevel: 10,
      points: [{ timestamp: at(10, 0, 8), value: 2 }],
      extendData: { tradeType: 'buy', price: 2, alignedPrice: 2, originalTimestamp: at(10, 0, 7) + 600, alignedTimestamp: at(10, 0, 8), tradeData: trade },
    });
  });
});

describe('marker tooltip lines', () => {
  const trade = { id: 'T1', mint: 'ABCDEFGHIJKL', amountSOL: 0.1, buyPrice: 0.000004, sellPrice: 0.000002, openDate: NOW - 1_800_000, closeDate: NOW };
  const sell: MarkerData = { tradeType: 'sell', price: 0.000002, alignedPrice: 0.0000021, originalTimestamp: NOW, alignedTimestamp: NOW + 1_500, tradeData: trade };
  const lines = (data: MarkerData = sell) => Object.fromEntries(tooltipContent(data, NOW).lines.map((l) => [l.label, l]));

  it('prices a sell at half the buy price as a red loss', () => {
    const content = tooltipContent(sell, NOW);
    expect(content.heading).toBe('?? SELL SIGNAL');
    expect(lines()['P&L:']).toEqual({ label: 'P&L:', value: '-50.00%', color: '#ef4444' });
    expect(lines()['Token:'].value).toBe('ABCDEFGH...');
    expect(lines()['Sell Price:'].value).toBe('0.000002000 SOL');
    expect(lines()['Duration:'].value).toBe('30 min');
    expect(lines()['Reason:'].value).toBe('Manual');
  });

  it.each([
    ['a gain', { ...trade, sellPrice: 0.000006 }, '50.00%', '#22c55e'],
    ['no sell price', { ...trade, sellPrice: null }, '0.00%', '#22c55e'],
  ])('shows %s', (_, tradeData, value, color) => {
    expect(lines({ ...sell, tradeData })['P&L:']).toMatchObject({ value, color });
  });

  it('adds the alignment section only when the marker moved', () => {
    expect(tooltipContent(sell, NOW).alignment?.lines.map((l) => l.value).slice(2)).toEqual([
      '1.5s',
      '0.000002000 SOL',
      '0.000002100 SOL',
    ]);
    expect(tooltipContent({ ...sell, alignedTimestamp: sell.originalTimestamp }, NOW).alignment).toBeNull();
  });

  it('names a buy by its own fields, N/A where they are missing', () => {
    const buy = { ...sell, tradeType: 'buy' as const, price: 0.000004 };
    const content = tooltipContent(buy, NOW);
    expect(content.heading).toBe('?? BUY SIGNAL');
    expect(content.lines.map((l) => l.label)).toEqual([
      'Token:',
      'Price:',
      'Amount:',
      'Date:',
      'Timestamp:',
      'Trade ID:',
      'Strategy:',
      'MACD Signal:',
    ]);
    expect(lines(buy)['Strategy:'].value).toBe('N/A');
    expect(lines(buy)['Amount:'].value).toBe('0.1 SOL');
  });
});
