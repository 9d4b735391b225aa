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
namespace quorvel::stream {

// Field readers. A message that is not an object has no fields.
std::optional<std::string> read_text(const nlohmann::json& message, std::string_view key);
std::optional<double> read_number(const nlohmann::json& message, std::string_view key);
// Only JSON integers that fit a signed 64-bit integer.
std::optional<std::int64_t> read_integer(const nlohmann::json& message, std::string_view key);
// false unless the value is JSON true.
bool read_flag(const nlohmann::json& message, std::string_view key);
// Present and not null: false, 0, "" and empty arrays or objects are set.
bool is_set(const nlohmann::json& message, std::string_view key);

// "action" when it is a text, else "txType", else "event".
std::optional<std::string> message_kind(const nlohmann::json& message);
// The wallet that made the transaction: "txSigner", else "traderPublicKey".
std::optional<std::string> read_wallet(const nlohmann::json& message);

inline constexpr std::string_view kWrappedSolMint = "So11111111111111111111111111111111111111112";

// The mint the frame is quoted in when it is not SOL ("quoteMint" absent or
// wrapped SOL means SOL).
std::optional<std::string> foreign_quote_mint(const nlohmann::json& message);
// What one unit of the frame's quote is worth in SOL: 1 for SOL; for another
// mint "quotePriceSol", else what "priceSol" and "marketCapSol" tell against
// their quote figures; none when the frame does not say.
std::optional<double> sol_per_quote_unit(const nlohmann::json& message);
// The price of one token in SOL: "priceSol", else "price" in SOL, else the
// virtual curve's quote over its tokens, else the pool's; none without any.
std::optional<double> read_sol_price(const nlohmann::json& message);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The event time of a trade in milliseconds: microseconds, milliseconds or
// seconds told apart by size; seconds only within seven days back and one
// hour ahead of now; otherwise, and when absent, now. Fails when the seconds
// cannot be turned into milliseconds within 64 bits.
runtime::Result<std::int64_t> trade_time_ms(std::optional<std::int64_t> timestamp, std::int64_t now_ms);

// The decimal expansion of `value` rounded to `places` decimals.
std::string fixed_decimals(double value, int places);
// "HH:MM:SS" of a Unix time in milliseconds, in UTC.
std::string utc_time_of_day(std::int64_t ms);

// The record of every message that is not a creation. Fails only when the
// time stamp overflows.
runtime::Result<database::RawTransaction> read_trade_record(const nlohmann::json& message, std::int64_t now_ms);

// Both records read either shape of the service: amounts under their quote
// names ("quoteAmount", "vQuoteInBondingCurve", "marketCapQuote") turned into
// SOL, or under their SOL names ("solAmount", "vSolInBondingCurve",
// "marketCapSol").

// The record of a creation: none unless "initialBuy", a SOL price and the
// wallet are present and "timestamp" is an integer. Fails when the
// time stamp in milliseconds overflows.
runtime::Result<std::optional<database::RawTransaction>> read_creation_record(const nlohmann::json& message,
                                                                     std::int64_t now_ms);

}  // namespace quorvel::stream
