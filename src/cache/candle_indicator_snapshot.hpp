#pragma once

#include <nlohmann/json.hpp>

#include "indicators/bollinger.hpp"
#include "records/token_data.hpp"

namespace quorvel::cache {

// What a token's latest candles and indicators looked like, for a trade to
// keep when it opens or closes: the last two closed candles, the last two
// RSI values, two Bollinger bands before the newest, the current MACD and
// OBV, and the length of each list. Reads the record only. Keys in ascending
// order; numbers that are not finite are null.
nlohmann::json build_candle_indicator_snapshot(const records::TokenData& token);

// {"lower", "middle", "upper"} of one band.
nlohmann::json bollinger_band_value(const indicators::BollingerBand& band);

}  // namespace quorvel::cache
