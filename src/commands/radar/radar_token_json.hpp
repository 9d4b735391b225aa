#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "cache/token_data.hpp"

namespace quorvel::commands::radar {

// The radar's JSON object of one token: 66 keys, each a copy of one field of
// the record, every key present (null for an absent or non-finite value),
// in ascending byte order.
nlohmann::json radar_token_json(const cache::TokenData& token);
// The same with the Bollinger bands and the on-balance volume: 71 keys.
nlohmann::json radar_token_json_with_indicators(const cache::TokenData& token);

// One row per record, in the records' order.
std::vector<nlohmann::json> collect_radar_token_json(const std::vector<cache::TokenData>& tokens);
std::vector<nlohmann::json> collect_radar_token_json_with_indicators(const std::vector<cache::TokenData>& tokens);

// Warns once for each record whose score is not above 0 (NaN included), and
// hands every record back in its order.
std::vector<cache::TokenData> warn_zero_score_tokens(std::vector<cache::TokenData> tokens);

}  // namespace quorvel::commands::radar
