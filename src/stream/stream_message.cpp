/*
 * Reads fields out of a stream message and builds transaction records from them. The field readers
 * give none for a missing or wrongly typed value, and the two record builders decide what that
 * means: a trade gets defaults, a creation lacking a required field gives no record. Amounts pass
 * through a rate that turns the frame's quote into SOL, and time stamps are brought to
 * milliseconds. Nothing is kept between calls; the result depends on the message and now_ms alone.
 */
#include "stream/stream_message.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvel::stream {
namespace {

using nlohmann::json;

// Size tells the unit: sixteen digits or more are microseconds, thirteen to fifteen milliseconds,
// anything smaller seconds.
constexpr std::int64_t kMicrosecondsAbove = 999'999'999'999'999;
// The database's opening moves stored creations up to this bound from
// microseconds; one stored past it would be moved again.
constexpr std::int64_t kCreationMicrosecondsUpTo = 999'999'999'999'999'999;
constexpr std::int64_t kMillisecondsAbove = 999'999'999'999;
// Both window bounds are in milliseconds; they are applied to a time given in seconds after its
// conversion.
constexpr std::int64_t kSecondsWindowBack = 604'800'000;
constexpr std::int64_t kSecondsWindowAhead = 3'600'000;

// The pointer leads into the message itself, so it must not outlive it.
const json* member(const json& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

// Signed overflow is undefined in C++, hence the checked multiplication. trade_time_ms passes
// nothing above 999,999,999,999, so from there only a far negative value, below
// -9,223,372,036,854,775, can fail.
runtime::Result<std::int64_t> to_milliseconds(std::int64_t seconds) {
  std::int64_t ms = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms)) {
    return runtime::Result<std::int64_t>::failure(fmt::format("Invalid timestamp: {} does not fit in milliseconds", seconds));
  }
  return ms;
}

// The fallback also replaces a value of another type, such as a number; an empty text is kept.
std::string text_or(const json& message, std::string_view key, std::string_view fallback) {
  return read_text(message, key).value_or(std::string(fallback));
}

std::optional<double> positive(const json& message, std::string_view key) {
  auto value = read_number(message, key);
  // Written as a negated comparison so that NaN is refused along with zero and negatives.
  if (!value || !(*value > 0.0)) return std::nullopt;
  return value;
}

// Demanding both figures above zero rules out a division by zero and a rate or price with a wrong
// sign.
std::optional<double> ratio(std::optional<double> above, std::optional<double> below) {
  if (!above || !below || !(*above > 0.0) || !(*below > 0.0)) return std::nullopt;
  return *above / *below;
}

// A frame's figures in SOL. A SOL frame names them by its quote or, from
// older senders, by SOL; another mint's are turned into SOL at its rate, and
// never read under SOL names.
struct SolQuote {
  // A reference, so a SolQuote must not outlive the message it was made from.
  const json& message;
  // 1 for a SOL frame; none when a foreign quote gives no rate, and then figure() gives none too.
  std::optional<double> sol_per_unit;

  // A quote figure of 200 at 0.005 SOL a unit gives 1 SOL. When a foreign frame lacks the quote
  // key, the SOL key is not tried, so the result is none.
  std::optional<double> figure(std::string_view quote_key, std::string_view sol_key) const {
    if (!sol_per_unit) return std::nullopt;
    if (auto in_quote = read_number(message, quote_key)) return *in_quote * *sol_per_unit;
    if (foreign_quote_mint(message)) return std::nullopt;
    return read_number(message, sol_key);
  }
  // Unlike figure(), takes the SOL name first whatever the quote mint, so a market cap given in
  // SOL needs no rate.
  std::optional<double> market_cap() const {
    if (auto in_sol = read_number(message, "marketCapSol")) return in_sol;
    if (!sol_per_unit) return std::nullopt;
    if (auto in_quote = read_number(message, "marketCapQuote")) return *in_quote * *sol_per_unit;
    return std::nullopt;
  }
};

}  // namespace

std::optional<std::string> read_text(const json& message, std::string_view key) {
  const json* value = member(message, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Takes integers and fractions alike, but a number written as a text counts as missing.
std::optional<double> read_number(const json& message, std::string_view key) {
  const json* value = member(message, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::int64_t> read_integer(const json& message, std::string_view key) {
  const json* value = member(message, key);
  if (!value) return std::nullopt;
  // The library calls unsigned values integers too, and its parser stores non-negative ones as
  // unsigned. They are left to the next branch, where a value above the signed maximum gives none
  // instead of wrapping to a negative.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto unsigned_value = value->get<std::uint64_t>();
    if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(unsigned_value);
    }
  }
  return std::nullopt;
}

bool read_flag(const json& message, std::string_view key) {
  const json* value = member(message, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool is_set(const json& message, std::string_view key) {
  const json* value = member(message, key);
  return value && !value->is_null();
}

// A key holding something other than a text is passed over, so a numeric "action" still lets
// "txType" answer.
std::optional<std::string> message_kind(const json& message) {
  if (auto kind = read_text(message, "action")) return kind;
  if (auto kind = read_text(message, "txType")) return kind;
  return read_text(message, "event");
}

std::optional<std::string> read_wallet(const json& message) {
  if (auto wallet = read_text(message, "txSigner")) return wallet;
  return read_text(message, "traderPublicKey");
}

// The comparison is exact, case included; a "quoteMint" that is not a text counts as SOL.
std::optional<std::string> foreign_quote_mint(const json& message) {
  auto quote = read_text(message, "quoteMint");
  if (!quote || *quote == kWrappedSolMint) return std::nullopt;
  return quote;
}

std::optional<double> sol_per_quote_unit(const json& message) {
  if (!foreign_quote_mint(message)) return 1.0;
  if (auto rate = positive(message, "quotePriceSol")) return rate;
  // The same price in SOL and in the quote gives the rate: 0.00002 SOL against 0.004 units is
  // 0.005 SOL a unit. A zero or missing figure on either side moves on to the market caps.
  if (auto rate = ratio(positive(message, "priceSol"), positive(message, "price"))) return rate;
  return ratio(positive(message, "marketCapSol"), positive(message, "marketCapQuote"));
}

std::optional<double> read_sol_price(const json& message) {
  // Taken as it stands, even when zero, and before the rate is needed, so a foreign frame without
  // a rate can still have a price.
  if (auto price = read_number(message, "priceSol")) return price;
  const auto rate = sol_per_quote_unit(message);
  if (!rate) return std::nullopt;
  if (auto price = read_number(message, "price")) return *price * *rate;
  const SolQuote quote{message, rate};
  // With 30 SOL against 1,000,000,000 tokens in the curve the price is 0.00000003. Both sides must
  // be positive, otherwise the pool's figures are tried.
  if (auto price = ratio(quote.figure("vQuoteInBondingCurve", "vSolInBondingCurve"),
                         positive(message, "vTokensInBondingCurve"))) {
    return price;
  }
  return ratio(quote.figure("quoteInPool", "solInPool"), positive(message, "tokensInPool"));
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Equal lengths also keep the index within b in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The largest unit is tested first, as each bound only tells a value from the smaller ones.
// 1,700,000,000,000,000 is divided to 1,700,000,000,000, and the latter passes unchanged. Only
// seconds are held against the window around now; the two larger units are returned however far
// off they are.
runtime::Result<std::int64_t> trade_time_ms(std::optional<std::int64_t> timestamp, std::int64_t now_ms) {
  if (!timestamp) return now_ms;
  const std::int64_t t = *timestamp;
  if (t > kMicrosecondsAbove) return t / 1000;
  if (t > kMillisecondsAbove) return t;
  auto ms = to_milliseconds(t);
  if (!ms) return ms;
  // Zero and negative seconds count as no time and give now, as does a value outside the window.
  const bool recent = t > 0 && *ms >= now_ms - kSecondsWindowBack && *ms <= now_ms + kSecondsWindowAhead;
  return recent ? *ms : now_ms;
}

// Never uses an exponent: 0.00000003 at nine places is "0.000000030".
std::string fixed_decimals(double value, int places) { return fmt::format("{:.{}f}", value, places); }

std::string utc_time_of_day(std::int64_t ms) {
  constexpr std::int64_t kSecondsPerDay = 86'400;
  std::int64_t seconds = ms / 1000;
  // Division truncates toward zero, so times before 1970 need a step down. For -1 ms the seconds
  // go from 0 to -1, the remainder -1 becomes 86,399, and the text is "23:59:59".
  if (ms % 1000 < 0) --seconds;
  std::int64_t of_day = seconds % kSecondsPerDay;
  if (of_day < 0) of_day += kSecondsPerDay;
  return fmt::format("{:02}:{:02}:{:02}", of_day / 3600, of_day / 60 % 60, of_day % 60);
}

// Missing fields do not stop the record: texts become "unknown", figures 0 and the time now, while
// the block stays empty.
runtime::Result<database::RawTransaction> read_trade_record(const json& message, std::int64_t now_ms) {
  auto time = trade_time_ms(read_integer(message, "timestamp"), now_ms);
  if (!time) return runtime::Result<database::RawTransaction>::failure(time.error());
  database::RawTransaction tx;
  tx.signature = read_text(message, "signature").value_or(fmt::format("raw-{}", now_ms));
  tx.mint = text_or(message, "mint", "unknown");
  tx.trader_public_key = read_wallet(message).value_or("unknown");
  // "event" is not consulted here, unlike in message_kind, so a message that names its kind only
  // there is recorded as "unknown".
  tx.tx_type = read_text(message, "action").value_or(text_or(message, "txType", "unknown"));
  tx.pool = text_or(message, "pool", "unknown");
  const SolQuote quote{message, sol_per_quote_unit(message)};
  tx.token_amount = read_number(message, "tokenAmount").value_or(0.0);
  tx.sol_amount = quote.figure("quoteAmount", "solAmount").value_or(0.0);
  tx.v_tokens_in_bonding_curve = read_number(message, "vTokensInBondingCurve").value_or(0.0);
  tx.v_sol_in_bonding_curve = quote.figure("vQuoteInBondingCurve", "vSolInBondingCurve").value_or(0.0);
  tx.price = read_sol_price(message).value_or(0.0);
  // Needs tx.price set just above: without a market cap in the frame, a price of 0.00000003 gives
  // 30.
  tx.market_cap_sol = quote.market_cap().value_or(tx.price > 0.0 ? tx.price * 1e9 : 0.0);
  tx.timestamp = *time;
  tx.timestamp_ms = *time;
  tx.block = read_integer(message, "block");
  tx.token_amount_formatted = fixed_decimals(tx.token_amount, 2);
  tx.sol_amount_formatted = fixed_decimals(tx.sol_amount, 4);
  // Negative zero equals zero too, so it prints without a minus sign.
  tx.price_formatted = tx.price == 0.0 ? "0.000000000" : fixed_decimals(tx.price, 9);
  tx.time_formatted = utc_time_of_day(*time);
  return tx;
}

runtime::Result<std::optional<database::RawTransaction>> read_creation_record(const json& message, std::int64_t now_ms) {
  using Out = runtime::Result<std::optional<database::RawTransaction>>;
  // These four are required, but only their presence counts: an initial buy of 0 still makes a
  // record.
  const auto initial_buy = read_number(message, "initialBuy");
  const auto price = read_sol_price(message);
  auto creator = read_wallet(message);
  const auto timestamp = read_integer(message, "timestamp");
  // A success holding no record, which callers can tell apart from the failure of an overflowing
  // time stamp.
  if (!initial_buy || !price || !creator || !timestamp) return Out(std::nullopt);
  // Read with a trade's bounds: every reader of the stored row takes
  // milliseconds. Past microseconds it is no time at all, so now, as seconds
  // outside their window are.
  auto time = *timestamp > kCreationMicrosecondsUpTo ? runtime::Result<std::int64_t>(now_ms) : trade_time_ms(timestamp, now_ms);
  if (!time) return Out::failure(time.error());
  database::RawTransaction tx;
  tx.signature = text_or(message, "signature", "");
  tx.mint = text_or(message, "mint", "");
  tx.trader_public_key = std::move(*creator);
  tx.tx_type = "create";
  tx.pool = text_or(message, "pool", "pump");
  tx.token_amount = *initial_buy;
  // The frame's own SOL amount is not read for a creation.
  tx.sol_amount = 0.0;
  tx.v_tokens_in_bonding_curve = read_number(message, "vTokensInBondingCurve").value_or(0.0);
  const SolQuote quote{message, sol_per_quote_unit(message)};
  tx.v_sol_in_bonding_curve = quote.figure("vQuoteInBondingCurve", "vSolInBondingCurve").value_or(0.0);
  // No estimate from the price here, unlike in a trade's record: without a market cap it is 0.
  tx.market_cap_sol = quote.market_cap().value_or(0.0);
  tx.price = *price;
  tx.timestamp = *time;
  tx.timestamp_ms = *time;
  // The service now names a creation's slot "block", as it does a trade's.
  tx.block = read_integer(message, "slot");
  // "slot" wins when both are present; "block" is read only when "slot" gives no integer.
  if (!tx.block) tx.block = read_integer(message, "block");
  tx.inserted_at = now_ms;
  tx.token_amount_formatted = fixed_decimals(*initial_buy, 2);
  tx.sol_amount_formatted = "0.00";
  // Eight decimals, where a trade's price is written with nine.
  tx.price_formatted = fixed_decimals(*price, 8);
  return Out(std::move(tx));
}

}  // namespace quorvel::stream
