/*
 * Turns the state of a closing trade into the JSON text stored with it, and sorts free-form close
 * reasons into a few labels.
 */
#include "database/sell_snapshot.hpp"

#include <utility>

namespace quorvel::database {

std::string sell_snapshot_text(const SellSnapshot& s) {
  nlohmann::json snapshot = nlohmann::json::object();
  snapshot[kSnapshotCacheDataKey] = s.token ? cached_token_snapshot(*s.token) : nlohmann::json();
  if (s.with_candle_indicators && s.token) snapshot["debug"] = s.token->candle_indicators;
  snapshot["price"] = snapshot_number(s.price);
  snapshot["timestamp"] = s.timestamp;
  snapshot["trade_summary"] = s.trade_summary;
  // Invalid UTF-8 in a token's texts is replaced, since the default handler would throw and lose
  // the whole snapshot.
  return snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string closure_category(std::string_view reason) {
  // The first match wins, so order matters: "auto trailing" gives TRAILING STOP because "trailing"
  // stands before "auto".
  static const std::pair<std::string_view, const char*> kRules[] = {
      {"stop_loss", "STOP LOSS"},   {"Stop Loss", "STOP LOSS"}, {"take_profit", "TAKE PROFIT"},
      {"Take Profit", "TAKE PROFIT"}, {"trailing", "TRAILING STOP"}, {"manual", "MANUAL"},
      {"Manual", "MANUAL"},         {"auto", "AUTOMATED"},       {"strategy", "AUTOMATED"},
  };
  for (const auto& [needle, category] : kRules) {
    if (reason.find(needle) != std::string_view::npos) return category;
  }
  return "OTHER";
}

}  // namespace quorvel::database
