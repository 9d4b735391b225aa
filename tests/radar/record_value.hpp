/*
 * Flattens a token record into one JSON value, so that two records can be compared whole, by
 * adding three optional lists to what serialize() gives.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "records/token_data.hpp"

namespace quorvel::radar::testing {

// Every member of the record, the cache's own lists included, as one value.
inline nlohmann::json record_value(const records::TokenData& t) {
  using nlohmann::json;
  json value = t.serialize();
  // A list that is absent stays null while one that is present but empty becomes [], so the two
  // compare as different.
  json candles = nullptr, rsi = nullptr, bands = nullptr;
  if (t.candles) {
    candles = json::array();
    for (const auto& c : *t.candles) candles.push_back(c.to_value());
  }
  if (t.rsi_history) rsi = *t.rsi_history;
  if (t.bollinger_history) {
    bands = json::array();
    for (const auto& b : *t.bollinger_history) bands.push_back({b.lower, b.middle, b.upper});
  }
  value["candles"] = std::move(candles);
  value["rsi_history"] = std::move(rsi);
  value["bollinger_history"] = std::move(bands);
  return value;
}

}  // namespace quorvel::radar::testing
