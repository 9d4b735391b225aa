/*
 * Defines how a token record becomes JSON, as compact text or as a JSON value. A single table
 * pairs each key with the struct member that supplies it, and write_json passes the record to that
 * table. Nothing is calculated on the way: scores, ratios, indicators and formatted texts go out
 * as the record holds them, so they must be up to date before a token is serialized. No reading
 * from JSON is defined here.
 */
#include "records/token_data.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::records {

namespace json = utils::json;

namespace {

// Built on the first call and shared from then on; the language guarantees that threads arriving
// together see one finished table. It holds pointers to members, not values, so one table serves
// all tokens.
const auto& token_form() {
  using T = TokenData;
  // The compiler checks that a member exists, but not that the key beside it matches: swapping
  // &T::macd_dif and &T::macd_dea would compile if their types agree and send each value under the
  // other's key. A new member of TokenData stays out of the JSON until it gets a line here.
  // Renaming a member leaves the key as it is, while changing a key string changes what consumers
  // of the JSON must look up.
  static const auto form = json::record<T>(
      "TokenData",
      json::required("mint", &T::mint),
      json::required("transaction_count", &T::transaction_count),
      json::required("last_transaction", &T::last_transaction),
      json::required("first_transaction", &T::first_transaction),
      json::required("buy_volume", &T::buy_volume),
      json::required("sell_volume", &T::sell_volume),
      json::required("total_volume", &T::total_volume),
      json::required("avg_price", &T::avg_price),
      json::required("max_price", &T::max_price),
      json::required("min_price", &T::min_price),
      json::required("max_market_cap", &T::max_market_cap),
      json::required("min_market_cap", &T::min_market_cap),
      json::required("current_price", &T::current_price),
      json::required("current_market_cap", &T::current_market_cap),
      json::required("price_change_total", &T::price_change_total),
      json::optional("name", &T::name),
      json::optional("symbol", &T::symbol),
      json::optional("image", &T::image),
      json::optional("twitter", &T::twitter),
      json::optional("telegram", &T::telegram),
      json::optional("website", &T::website),
      json::required("price_formatted", &T::price_formatted),
      json::required("change24h_formatted", &T::change24h_formatted),
      json::required("volume_formatted", &T::volume_formatted),
      json::required("market_cap_formatted", &T::market_cap_formatted),
      json::required("liquidity_formatted", &T::liquidity_formatted),
      json::required("transactions_formatted", &T::transactions_formatted),
      json::optional("buy_sell_ratio", &T::buy_sell_ratio),
      json::optional("behavior_score", &T::behavior_score),
      json::optional("risk_level", &T::risk_level),
      json::optional("bot_activity_ratio", &T::bot_activity_ratio),
      json::optional("top_wallet_ratio", &T::top_wallet_ratio),
      json::required("comprehensive_score", &T::comprehensive_score),
      json::required("explosion_score", &T::explosion_score),
      json::required("zone_category", &T::zone_category),
      json::required("frontend_score", &T::frontend_score),
      json::required("tx_velocity_per_hour", &T::tx_velocity_per_hour),
      json::required("tx_velocity_per_minute", &T::tx_velocity_per_minute),
      json::required("volume_ratio", &T::volume_ratio),
      json::required("momentum_score", &T::momentum_score),
      json::required("freshness_score", &T::freshness_score),
      json::required("activity_score", &T::activity_score),
      json::required("age_formatted", &T::age_formatted),
      json::required("last_activity_formatted", &T::last_activity_formatted),
      json::required("should_animate", &T::should_animate),
      json::required("priority_level", &T::priority_level),
      json::optional("liquidity_usd", &T::liquidity_usd),
      json::optional("sol_usd_price", &T::sol_usd_price),
      json::optional("holder_count", &T::holder_count),
      json::optional("top_10_holders_ratio", &T::top_10_holders_ratio),
      json::optional("dev_percentage", &T::dev_percentage),
      json::optional("macd_dif", &T::macd_dif),
      json::optional("macd_dea", &T::macd_dea),
      json::optional("macd_histogram", &T::macd_histogram),
      json::optional("macd_signal", &T::macd_signal),
      json::optional("macd_score", &T::macd_score),
      json::optional("boll_upper", &T::boll_upper),
      json::optional("boll_middle", &T::boll_middle),
      json::optional("boll_lower", &T::boll_lower),
      json::optional("rsi_value", &T::rsi_value),
      json::optional("obv_value", &T::obv_value),
      json::optional("ma_obv_value", &T::ma_obv_value),
      json::optional("buy_count_1m", &T::buy_count_1m),
      json::optional("sell_count_1m", &T::sell_count_1m),
      json::optional("buy_sell_ratio_1m", &T::buy_sell_ratio_1m),
      json::optional("total_buy_count", &T::total_buy_count),
      json::optional("total_sell_count", &T::total_sell_count),
      json::optional("liquidity_market_cap_ratio", &T::liquidity_market_cap_ratio),
      json::optional("total_buy_sell_ratio", &T::total_buy_sell_ratio),
      json::optional("buy_pressure_pct", &T::buy_pressure_pct));
  return form;
}

}  // namespace

// Must stay in step with the declaration for TokenData, since the form itself is private to this
// source and other code reaches it only through this function.
void write_json(json::Writer& w, const TokenData& token) { token_form().write(w, token); }

// Returns text ready to send or store, while serialize returns a JSON value that a caller can
// still extend or nest in a larger answer.
std::string TokenData::serialize_compact() const { return json::to_text(*this); }
nlohmann::json TokenData::serialize() const { return json::to_value(*this); }

}  // namespace quorvel::records
