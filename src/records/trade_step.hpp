#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::records {

// One take-profit step of a trade.
struct TradeStep {
  std::string id;
  double profit_pct_target = 0.0;
  double sell_percentage = 0.0;
  std::optional<double> sell_price;
  std::optional<double> sell_amount_sol;
  std::optional<double> sell_token_amount;
  std::optional<std::int64_t> executed_at;
  std::optional<std::string> signature;
  std::string status;  // "pending", "executed" or "cancelled"
  std::optional<double> step_pnl;
  std::optional<double> step_pnl_pct;

  // One step, in its object or array form.
  static runtime::Result<TradeStep> deserialize(const nlohmann::json& value);
  static runtime::Result<TradeStep> deserialize_text(std::string_view text);
  // The stored list: exactly one JSON array, white space around it allowed.
  static runtime::Result<std::vector<TradeStep>> deserialize_list(std::string_view text);

  void to_json(std::string& out) const;
  nlohmann::json to_value() const;

  bool operator==(const TradeStep&) const = default;
};

// The text of a step list: "[]" when empty.
void steps_to_json(const std::vector<TradeStep>& steps, std::string& out);
nlohmann::json steps_to_value(const std::vector<TradeStep>& steps);

runtime::Status read_json(utils::json::Reader& r, TradeStep& out);
void write_json(utils::json::Writer& w, const TradeStep& step);

}  // namespace quorvel::records
