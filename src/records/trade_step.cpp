/*
 * Maps take-profit steps to and from JSON, singly or as a list, through one table of keys and
 * members. The entry points differ in what they take or give, a parsed value or text, and leave
 * the work to the shared JSON helpers.
 */
#include "records/trade_step.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::records {

namespace json = utils::json;

namespace {

const auto& step_form() {
  using S = TradeStep;
  // Entry order gives the array positions, from "id" at 0 to "step_pnl_pct" at 10, so moving an
  // entry changes how existing arrays are read. No entry here is defaulted, unlike the tail of the
  // trade's table.
  static const auto form = json::record<S>(
      "TradeStep",
      json::required("id", &S::id),
      json::required("profit_pct_target", &S::profit_pct_target),
      json::required("sell_percentage", &S::sell_percentage),
      json::optional("sell_price", &S::sell_price),
      json::optional("sell_amount_sol", &S::sell_amount_sol),
      json::optional("sell_token_amount", &S::sell_token_amount),
      json::optional("executed_at", &S::executed_at),
      json::optional("signature", &S::signature),
      json::required("status", &S::status),
      json::optional("step_pnl", &S::step_pnl),
      json::optional("step_pnl_pct", &S::step_pnl_pct));
  return form;
}

}  // namespace

runtime::Status read_json(json::Reader& r, TradeStep& out) { return step_form().read(r, out); }
void write_json(json::Writer& w, const TradeStep& step) { step_form().write(w, step); }

runtime::Result<TradeStep> TradeStep::deserialize(const nlohmann::json& value) { return json::from_value<TradeStep>(value); }
runtime::Result<TradeStep> TradeStep::deserialize_text(std::string_view text) { return json::from_text<TradeStep>(text); }
// One Result covers the whole list, so a caller gets either all the steps or a failure.
runtime::Result<std::vector<TradeStep>> TradeStep::deserialize_list(std::string_view text) {
  return json::from_text<std::vector<TradeStep>>(text);
}

void TradeStep::to_json(std::string& out) const { json::append_text(out, *this); }
nlohmann::json TradeStep::to_value() const { return json::to_value(*this); }

// Appends like to_json, so an empty list adds "[]" after whatever out already holds.
void steps_to_json(const std::vector<TradeStep>& steps, std::string& out) { json::append_text(out, steps); }
nlohmann::json steps_to_value(const std::vector<TradeStep>& steps) { return json::to_value(steps); }

}  // namespace quorvel::records
