/*
 * Defines the JSON shape of the trading settings: one form per record plus a name table for the
 * candle mode. Each read_json and write_json pair uses the same form, so a key is named once for
 * both directions. The forms nest: the global configuration holds a take-profit record, which
 * holds a list of steps. The from_ and to_ members hand whole values or text to the shared json
 * helpers.
 */
#include "config/trading_config.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::config {

namespace json = utils::json;

namespace {

// One table serves to_string, reading and writing, so the printed name and the stored name are the
// same. A new mode needs a row here and a larger count in the template argument. Unlike the record
// forms, this is a namespace-scope object and not built on first use.
const json::EnumForm<TimeframeMode, 2> kTimeframeModes(
    {{{"live", TimeframeMode::Live}, {"timeframe", TimeframeMode::Timeframe}}});

const auto& step_form() {
  // Built once on the first call, with thread-safe initialisation, and shared afterwards; the
  // other record forms work the same way.
  static const auto form = json::record<TakeProfitStep>(
      "TakeProfitStep",
      json::required("profit_pct", &TakeProfitStep::profit_pct),
      json::required("sell_percentage", &TakeProfitStep::sell_percentage));
  return form;
}

const auto& take_profit_form() {
  // All three keys are required whatever the mode, so an object with mode "sell_all" must still
  // have steps. The mode is a plain string member, not an enum with a name table as for
  // TimeframeMode.
  static const auto form = json::record<TakeProfitConfig>(
      "TakeProfitConfig",
      json::required("mode", &TakeProfitConfig::mode),
      json::required("sell_all_at_pct", &TakeProfitConfig::sell_all_at_pct),
      json::required("steps", &TakeProfitConfig::steps));
  return form;
}

const auto& fees_form() {
  // The global configuration has three keys of the same names, but there they have fallbacks; here
  // an object must hold all of them.
  static const auto form = json::record<TradingFees>(
      "TradingFees",
      json::required("priority_fee_sol", &TradingFees::priority_fee_sol),
      json::required("network_fee_sol", &TradingFees::network_fee_sol),
      json::required("slippage_percentage", &TradingFees::slippage_percentage));
  return form;
}

// The values that a reader gives absent keys are not all the default
// record's: an absent max_age_minutes is 500.0 and an absent
// slippage_percentage 20.0.
const auto& global_form() {
  using G = GlobalTradingConfig;
  // Only the first five keys are required. An object with just those five, even set to the default
  // record's values, reads with max_age_minutes 500.0 and slippage_percentage 20.0, while
  // GlobalTradingConfig{} holds 1460.0 and 1.0, so the two compare unequal. The other fallbacks
  // repeat the member initialisers and have to be changed together with them.
  static const auto form = json::record<G>(
      "GlobalTradingConfig",
      json::required("buy_amount_sol", &G::buy_amount_sol),
      json::required("max_trades_per_token", &G::max_trades_per_token),
      json::required("max_concurrent_trades", &G::max_concurrent_trades),
      json::required("stop_loss_pct", &G::stop_loss_pct),
      json::required("take_profit", &G::take_profit),
      json::defaulted("trading_mode", &G::trading_mode, "simulation"),
      json::defaulted("execution_mode", &G::execution_mode, "local"),
      json::defaulted("trading_enabled", &G::trading_enabled, true),
      json::defaulted("max_age_minutes", &G::max_age_minutes, 500.0),
      json::defaulted("max_total_sol_at_risk", &G::max_total_sol_at_risk, 5.0),
      json::defaulted("trailing_stop_enabled", &G::trailing_stop_enabled, true),
      json::defaulted("trailing_retrace_pct", &G::trailing_retrace_pct, 20.0),
      json::defaulted("min_trailing_protection", &G::min_trailing_protection, 5.0),
      json::defaulted("min_profit_for_trailing", &G::min_profit_for_trailing, 20.0),
      json::defaulted("score_exit_threshold", &G::score_exit_threshold, 25.0),
      json::defaulted("score_exit_enabled", &G::score_exit_enabled, true),
      json::defaulted("priority_fee_sol", &G::priority_fee_sol, 0.00005),
      json::defaulted("network_fee_sol", &G::network_fee_sol, 0.000005),
      json::defaulted("slippage_percentage", &G::slippage_percentage, 20.0),
      json::defaulted("max_spread_percentage", &G::max_spread_percentage, 10.0),
      json::defaulted("timeframe_mode", &G::timeframe_mode, TimeframeMode::Timeframe),
      json::defaulted("timeframe_seconds", &G::timeframe_seconds, 5u),
      json::defaulted("buy_once_only", &G::buy_once_only, false),
      json::defaulted("manual_trades_auto_sell_enabled", &G::manual_trades_auto_sell_enabled, true));
  return form;
}

}  // namespace

std::string_view to_string(TimeframeMode mode) { return kTimeframeModes.name(mode); }

// These overloads are told apart by the record type alone, which lets one record appear as a
// member of another.
runtime::Status read_json(json::Reader& r, TimeframeMode& out) { return kTimeframeModes.read(r, out); }
void write_json(json::Writer& w, TimeframeMode mode) { kTimeframeModes.write(w, mode); }
runtime::Status read_json(json::Reader& r, TakeProfitStep& out) { return step_form().read(r, out); }
void write_json(json::Writer& w, const TakeProfitStep& step) { step_form().write(w, step); }
runtime::Status read_json(json::Reader& r, TakeProfitConfig& out) { return take_profit_form().read(r, out); }
void write_json(json::Writer& w, const TakeProfitConfig& config) { take_profit_form().write(w, config); }
runtime::Status read_json(json::Reader& r, TradingFees& out) { return fees_form().read(r, out); }
void write_json(json::Writer& w, const TradingFees& fees) { fees_form().write(w, fees); }
runtime::Status read_json(json::Reader& r, GlobalTradingConfig& out) { return global_form().read(r, out); }
void write_json(json::Writer& w, const GlobalTradingConfig& config) { global_form().write(w, config); }

runtime::Result<TakeProfitStep> TakeProfitStep::from_value(const nlohmann::json& value) {
  return json::from_value<TakeProfitStep>(value);
}
// The from_json members start from text, and the from_value members from JSON that is already
// parsed.
runtime::Result<TakeProfitStep> TakeProfitStep::from_json(std::string_view text) { return json::from_text<TakeProfitStep>(text); }
std::string TakeProfitStep::to_json() const { return json::to_text(*this); }
nlohmann::json TakeProfitStep::to_value() const { return json::to_value(*this); }

runtime::Result<TakeProfitConfig> TakeProfitConfig::from_value(const nlohmann::json& value) {
  return json::from_value<TakeProfitConfig>(value);
}
runtime::Result<TakeProfitConfig> TakeProfitConfig::from_json(std::string_view text) {
  return json::from_text<TakeProfitConfig>(text);
}
std::string TakeProfitConfig::to_json() const { return json::to_text(*this); }
nlohmann::json TakeProfitConfig::to_value() const { return json::to_value(*this); }

runtime::Result<TradingFees> TradingFees::from_value(const nlohmann::json& value) { return json::from_value<TradingFees>(value); }
// TradingFees has members for reading a parsed value and writing text only; GlobalTradingConfig
// works with parsed values in both directions.
std::string TradingFees::to_json() const { return json::to_text(*this); }

runtime::Result<GlobalTradingConfig> GlobalTradingConfig::from_value(const nlohmann::json& value) {
  return json::from_value<GlobalTradingConfig>(value);
}
nlohmann::json GlobalTradingConfig::to_value() const { return json::to_value(*this); }

}  // namespace quorvel::config
