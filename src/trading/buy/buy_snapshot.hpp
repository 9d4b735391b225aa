#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "indicators/candle.hpp"
#include "indicators/indicator_set.hpp"
#include "records/token_data.hpp"

namespace quorvel::trading {

// The entry snapshot of an automatic buy: the token's scores, volumes and
// rates, the time, and under "debug" the two strategy candles before the
// newest two with their indicators (an error object with fewer than three
// candles), or the token's own candle snapshot when the strategy handed over
// no candles or no indicators. Keys in ascending order.
nlohmann::json build_buy_snapshot(const records::TokenData& token,
                                  const std::optional<std::vector<indicators::Candle>>& strategy_candles,
                                  const std::optional<indicators::IndicatorSet>& strategy_indicators,
                                  std::int64_t now_ms);

}  // namespace quorvel::trading
