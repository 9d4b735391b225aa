// Plain records that several subsystems share (trades, tokens, balances, fees) and their orderings.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/trade_step.hpp"
#include "runtime/result.hpp"

namespace quorvel::records {

// One trade, as held in memory, stored and sent to the front end. Members
// carry the names of their JSON keys.
struct TradeRecord {
  std::string id;
  std::string mint;
  std::string symbol;
  std::string name;
  double amountSOL = 0.0;
  double buyPrice = 0.0;
  std::optional<double> sellPrice;
  std::int64_t openDate = 0;  // milliseconds since the Unix epoch
  std::optional<std::int64_t> closeDate;
  std::string status;  // "open", "partial" or "closed"
  std::string mode;    // "simulation" or "real"
  std::optional<std::string> signature;
  double maxChangePct = 0.0;
  bool auto_ = false;  // key "auto": opened by the automatic buy engine
  bool autoSellForbidden = false;
  std::optional<std::string> strategy;
  std::optional<std::string> image;
  double currentPrice = 0.0;
  double changePct = 0.0;
  double pnl = 0.0;
  double realized_pnl = 0.0;
  std::optional<std::string> buy_fees_breakdown;
  std::optional<std::string> sell_fees_breakdown;
  double effective_buy_price = 0.0;
  double effective_sell_price = 0.0;
  double total_fees_sol = 0.0;
  double net_pnl = 0.0;
  // Stored with the trade, in neither JSON form.
  std::optional<std::string> buy_snapshot;
  std::optional<std::string> sell_snapshot;
  std::string take_profit_mode;  // "sell_all" or "partial_steps"
  double original_token_amount = 0.0;
  double remaining_token_amount = 0.0;
  double total_sold_sol = 0.0;
  std::vector<TradeStep> steps;
  bool isExpanded = false;
  double comprehensive_score = 0.0;
  std::optional<std::string> macd_signal;
  std::optional<std::string> close_reason;
  std::optional<double> final_change_pct;
  std::optional<double> final_pnl;
  std::optional<double> finalMaxChangePct;
  std::optional<std::string> buy_response_raw;
  std::optional<std::string> sell_response_raw;
  std::optional<std::string> token_image_url;
  std::optional<double> comprehensive_score_at_buy;
  std::optional<double> comprehensive_score_at_sell;
  std::optional<std::string> macd_signal_at_buy;
  std::optional<std::string> macd_signal_at_sell;

  // Reads the object form (by key) or the array form (by position).
  static runtime::Result<TradeRecord> deserialize(const nlohmann::json& value);
  // Appends the record's compact JSON text.
  void to_json(std::string& out) const;
  nlohmann::json to_value() const;

  bool operator==(const TradeRecord&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, TradeRecord& out);
void write_json(utils::json::Writer& w, const TradeRecord& trade);

// The trade-list form: a JSON array of the records, steps included.
std::string to_json_trade_records(const std::vector<TradeRecord>& trades);

}  // namespace quorvel::records
