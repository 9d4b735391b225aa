#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "database/raw_transaction.hpp"
#include "runtime/result.hpp"

// How one JSON message of the token stream is read, and the two records it
// becomes. `now_ms` is the synchronised clock at reading time.
namespace quorvel::websocket {

// Field readers. A message that is not an object has no fields.
std::optional<std::string> read_text(const nlohmann::json& message, std::string_view key);
std::optional<double> read_number(const nlohmann::json& message, std::string_view key);
// Only JSON integers that fit a signed 64-bit integer.
std::optional<std::int64_t> read_integer(const nlohmann::json& message, std::string_view key);
// false unless the value is JSON true.
bool read_flag(const nlohmann::json& message, std::string_view key);
// Present and not null: false, 0, "" and empty arrays or objects are set.
bool is_set(const nlohmann::json& message, std::string_view key);

// "txType" when it is a text, else "event" when that is a text.
std::optional<std::string> message_kind(const nlohmann::json& message);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The event time of a trade in milliseconds: microseconds, milliseconds or
// seconds told apart by size; seconds only within seven days back and one
// hour ahead of now; otherwise, and when absent, now. Fails when the seconds
// cannot be turned into milliseconds within 64 bits.
Result<std::int64_t> trade_time_ms(std::optional<std::int64_t> timestamp, std::int64_t now_ms);

// The decimal expansion of `value` rounded to `places` decimals.
std::string fixed_decimals(double value, int places);
// "HH:MM:SS" of a Unix time in milliseconds, in UTC.
std::string utc_time_of_day(std::int64_t ms);

// The record of every message that is not a creation. Fails only when the
// time stamp overflows.
Result<database::RawTransaction> read_trade_record(const nlohmann::json& message, std::int64_t now_ms);

// The record of a creation: none unless "initialBuy", "price" and
// "traderPublicKey" are present and "timestamp" is an integer. Fails when the
// time stamp in milliseconds overflows.
Result<std::optional<database::RawTransaction>> read_creation_record(const nlohmann::json& message,
                                                                     std::int64_t now_ms);

}  // namespace quorvel::websocket
