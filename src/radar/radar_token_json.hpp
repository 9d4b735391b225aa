#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/token_data.hpp"
#include "utils/json/writer.hpp"

namespace quorvel::radar {

// The radar's JSON object of one token: 66 keys, each a copy of one field of
// the record, every key present (null for an absent or non-finite value),
// in ascending byte order.
nlohmann::json radar_token_json(const records::TokenData& token);
// The same with the Bollinger bands and the on-balance volume: 71 keys.
nlohmann::json radar_token_json_with_indicators(const records::TokenData& token);

// An array of one row per record, in the records' order, written straight
// from the records: the bytes of the rows' JSON values, without building them.
void write_radar_token_rows(utils::json::Writer& w, const std::vector<records::TokenData>& tokens);
void write_radar_token_rows_with_indicators(utils::json::Writer& w, const std::vector<records::TokenData>& tokens);

// The row with indicators and its "timestamp", written in ascending key
// order as text: the record of "individual-token-update".
void write_radar_token_update(utils::json::Writer& w, const records::TokenData& token, std::int64_t timestamp);

// Opens the object of a whole-list push of `count` rows: its first two
// keys, "action" ("tokens_updated") and "count".
void begin_token_list_payload(utils::json::Writer& w, std::size_t count);

// Warns once for each record whose score is not above 0 (NaN included), and
// hands every record back in its order.
std::vector<records::TokenData> warn_zero_score_tokens(std::vector<records::TokenData> tokens);

}  // namespace quorvel::radar
