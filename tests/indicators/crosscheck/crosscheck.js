// Runs technicalindicators over a price series written by our side and writes
// its series back, so that both implementations can be compared entry by entry.
// Usage: node crosscheck.js INPUT.json OUTPUT.json
//
// INPUT: { closes: [..], volumes: [..], params: { macd_fast_period, macd_slow_period,
//          macd_signal_period, rsi_period, obv_ma_period, bollinger_period,
//          bollinger_width }, series: true|false }
// OUTPUT: { elapsed_ms, macd: [{MACD, signal, histogram}], rsi_plain: [..],
//           obv: [..], obv_ma: [..], bollinger: [{lower, middle, upper}] }
// Each series is the library's own output, which starts at the first candle it
// can compute; the caller aligns it to the candles.
'use strict';

const fs = require('fs');
const { MACD, SMA, OBV, BollingerBands } = require('technicalindicators');

// Our RSI is the plain-mean one: the means of the last `period` gains and
// losses, without Wilder's smoothing. The library's RSI smooths, so the same
// rule is built from its simple moving average instead.
function plainMeanRsi(closes, period) {
  const gains = [];
  const losses = [];
  for (let i = 1; i < closes.length; i++) {
    const d = closes[i] - closes[i - 1];
    gains.push(d > 0 ? d : 0);
    losses.push(d > 0 ? 0 : Math.abs(d));
  }
  const avgGain = SMA.calculate({ period, values: gains });
  const avgLoss = SMA.calculate({ period, values: losses });
  return avgGain.map((g, i) => (avgLoss[i] === 0 ? 100 : 100 - 100 / (1 + g / avgLoss[i])));
}

function compute(input) {
  const p = input.params;
  const closes = input.closes;
  const macd = MACD.calculate({
    values: closes,
    fastPeriod: p.macd_fast_period,
    slowPeriod: p.macd_slow_period,
    signalPeriod: p.macd_signal_period,
    SimpleMAOscillator: false,
    SimpleMASignal: false,
  });
  const rsi_plain = plainMeanRsi(closes, p.rsi_period);
  // The library leaves out the first candle, whose OBV is 0 by definition.
  const obv = [0].concat(OBV.calculate({ close: closes, volume: input.volumes }));
  const obv_ma = SMA.calculate({ period: p.obv_ma_period, values: obv });
  const bollinger = BollingerBands.calculate({
    period: p.bollinger_period,
    values: closes,
    stdDev: p.bollinger_width,
  }).map((b) => ({ lower: b.lower, middle: b.middle, upper: b.upper }));
  return { macd, rsi_plain, obv, obv_ma, bollinger };
}

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const started = process.hrtime.bigint();
const series = compute(input);
const elapsed_ms = Number(process.hrtime.bigint() - started) / 1e6;
const output = input.series === false ? { elapsed_ms } : { elapsed_ms, ...series };
fs.writeFileSync(process.argv[3], JSON.stringify(output));
