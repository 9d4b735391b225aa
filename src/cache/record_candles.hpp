#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cache/record_trades.hpp"
#include "indicators/candle.hpp"
#include "indicators/indicator_set.hpp"
#include "records/token_data.hpp"

// A record's candles: one for each period of the record's frame that holds a
// buy or a sell (exactly so spelled), grown from its trades in time order, as
// the candle tracker grows them.
namespace quorvel::cache {

// Takes in `trade`, the next in time order after those `candles` grew from.
void add_to_record_candles(std::vector<indicators::Candle>& candles, const RecordTrade& trade);
std::vector<indicators::Candle> record_candles(std::span<const RecordTrade> in_time_order);

// The indicator members and lists after the candles closed by `now_ms`
// (every one but the last, whose period may still run).
void fill_record_indicators(records::TokenData& t, std::span<const indicators::Candle> candles, const indicators::IndicatorParams& params,
                            std::int64_t now_ms);

}  // namespace quorvel::cache
