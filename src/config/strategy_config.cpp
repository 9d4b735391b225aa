/*
 * Converts the two strategy records to and from JSON. Each record has one form, a table that ties
 * keys to members, and its read_json and write_json both go through that form, so the two
 * directions cannot drift apart. The from_value, to_value and to_json members hand the whole
 * record to the shared json helpers.
 */
#include "config/strategy_config.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::config {

namespace json = utils::json;

namespace {

const auto& parameters_form() {
  // The form is built on first use and then shared. Neither key has a fallback value, and the
  // names inside custom_params are not listed or checked here.
  static const auto form = json::record<StrategyParameters>(
      "StrategyParameters",
      json::required("entry_threshold", &StrategyParameters::entry_threshold),
      json::required("custom_params", &StrategyParameters::custom_params));
  return form;
}

const auto& config_form() {
  using S = StrategyConfig;
  // The fallbacks repeat the member initialisers of StrategyConfig, so change both together. An
  // object without bundle_threshold and bundle_timeframe_ms reads as 5 and 5000, the same as in a
  // default-constructed record.
  static const auto form = json::record<S>(
      "StrategyConfig",
      json::required("entry_score", &S::entry_score),
      json::defaulted("bundle_threshold", &S::bundle_threshold, 5u),
      json::defaulted("bundle_timeframe_ms", &S::bundle_timeframe_ms, 5000),
      json::required("take_profit_pct", &S::take_profit_pct),
      json::required("stop_loss_pct", &S::stop_loss_pct),
      json::required("min_liquidity_usd", &S::min_liquidity_usd),
      json::required("min_volume_24h", &S::min_volume_24h),
      json::required("min_buy_sell_ratio", &S::min_buy_sell_ratio),
      json::defaulted("ignore_stop_loss", &S::ignore_stop_loss, false),
      json::defaulted("ignore_take_profit", &S::ignore_take_profit, false),
      json::defaulted("ignore_trailing_stop", &S::ignore_trailing_stop, false));
  return form;
}

}  // namespace

runtime::Status read_json(json::Reader& r, StrategyParameters& out) { return parameters_form().read(r, out); }
void write_json(json::Writer& w, const StrategyParameters& parameters) { parameters_form().write(w, parameters); }
runtime::Status read_json(json::Reader& r, StrategyConfig& out) { return config_form().read(r, out); }
void write_json(json::Writer& w, const StrategyConfig& config) { config_form().write(w, config); }

runtime::Result<StrategyParameters> StrategyParameters::from_value(const nlohmann::json& value) {
  return json::from_value<StrategyParameters>(value);
}
nlohmann::json StrategyParameters::to_value() const { return json::to_value(*this); }

runtime::Result<StrategyConfig> StrategyConfig::from_value(const nlohmann::json& value) {
  return json::from_value<StrategyConfig>(value);
}
nlohmann::json StrategyConfig::to_value() const { return json::to_value(*this); }
std::string StrategyConfig::to_json() const { return json::to_text(*this); }

}  // namespace quorvel::config
