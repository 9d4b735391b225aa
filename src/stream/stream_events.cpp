/*
 * Builds the JSON text of two events, one from a transaction record alone, the other also from a
 * developer's address and new holding. Each builder passes its floating-point figures through one
 * helper, fills an object and dumps it, keeping no state between calls.
 */
#include "stream/stream_events.hpp"

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

namespace quorvel::stream {
namespace {

// 1.5 stays 1.5, while an empty optional, NaN or an infinity becomes null, since JSON has no
// notation for those.
nlohmann::json number(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

}  // namespace

std::string transaction_update_payload(const database::RawTransaction& tx) {
  nlohmann::json payload = {
      {"mint", tx.mint},
      {"signature", tx.signature},
      {"trader_public_key", tx.trader_public_key},
      {"tx_type", tx.tx_type},
      {"price", number(tx.price)},
      {"token_amount", number(tx.token_amount)},
      {"sol_amount", number(tx.sol_amount)},
      {"market_cap_sol", number(tx.market_cap_sol)},
      {"timestamp", tx.timestamp},
      {"timestamp_ms", tx.timestamp_ms},
      {"token_amount_formatted", tx.token_amount_formatted},
      {"sol_amount_formatted", tx.sol_amount_formatted},
      {"price_formatted", tx.price_formatted},
      {"time_formatted", tx.time_formatted},
      {"comprehensive_score", number(tx.comprehensive_score)},
      {"rsi_value", number(tx.rsi_value)},
  };
  // Indent -1 gives a single line. The replace handler writes U+FFFD for invalid UTF-8 in a text
  // field, where the default handler would throw.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dev_action_payload(const database::RawTransaction& tx, const std::string& dev_address,
                               double new_dev_holding) {
  // "timestamp" carries tx.timestamp_ms here, and there is no separate "timestamp_ms" key.
  nlohmann::json payload = {
      {"mint", tx.mint},
      {"dev_address", dev_address},
      {"action", tx.tx_type},
      {"token_amount", number(tx.token_amount)},
      {"new_dev_holding", number(new_dev_holding)},
      {"price", number(tx.price)},
      {"sol_amount", number(tx.sol_amount)},
      {"timestamp", tx.timestamp_ms},
      {"signature", tx.signature},
  };
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvel::stream
