/*
 * Computes the indicators candle by candle and gathers them into parallel series. The batch
 * function runs the same incremental calculator that live updates use, so both give equal points
 * for equal candles. Each update changes the running state, so candles must arrive oldest first
 * and once each.
 */
#include "indicators/indicator_set.hpp"

namespace quorvel::indicators {

// One push to each series keeps all five the same length, so one index means the same candle in
// each. Absent values are pushed too.
void IndicatorSet::append(const IndicatorPoint& point) {
  macd.push_back(point.macd);
  rsi.push_back(point.rsi);
  obv.push_back(point.obv);
  obv_ma.push_back(point.obv_ma);
  bollinger.push_back(point.bollinger);
}

IncrementalIndicators::IncrementalIndicators(const IndicatorParams& params)
    : macd_(params.macd_fast_period, params.macd_slow_period, params.macd_signal_period),
      rsi_(params.rsi_period),
      obv_(params.obv_ma_period),
      bollinger_(params.bollinger_period, params.bollinger_width) {}

IndicatorPoint IncrementalIndicators::update(const indicators::Candle& candle) {
  IndicatorPoint point;
  point.macd = macd_.update(candle.close);
  point.rsi = rsi_.update(candle.close);
  const ObvUpdate obv = obv_.update(candle.close, candle.volume);
  point.obv = obv.obv;
  point.obv_ma = obv.ma;
  point.bollinger = bollinger_.update(candle.close);
  return point;
}

IndicatorSet calculate_indicators(const std::vector<indicators::Candle>& candles, const IndicatorParams& params) {
  IndicatorSet set;
  set.macd.reserve(candles.size());
  set.rsi.reserve(candles.size());
  set.obv.reserve(candles.size());
  set.obv_ma.reserve(candles.size());
  set.bollinger.reserve(candles.size());
  // A fresh calculator per call, so nothing carries over from an earlier list.
  IncrementalIndicators indicators(params);
  for (const indicators::Candle& candle : candles) set.append(indicators.update(candle));
  return set;
}

}  // namespace quorvel::indicators
