/*
 * Builds the JSON rows that the radar sends for cached tokens. The base builder makes one row, the
 * indicator builder calls it and adds the band and volume values, and the two collectors run one
 * of these builders over a list through a shared template. Small helpers decide how a value
 * becomes JSON, so that a missing or non-finite figure turns into null in one place. The last
 * function stands apart: it only logs and passes its list through.
 */
#include "commands/radar/radar_token_json.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "utils/log_text.hpp"

namespace quorvel::commands::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

using nlohmann::json;

// JSON has no NaN or infinity. nlohmann::json writes them as null when it dumps, but converting
// here makes the stored value null as well, for code that inspects the row before it is dumped.
// 0.0 / 0.0 gives null, 1.5 stays 1.5.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }
// A filled optional still goes through the finite check above, so an optional holding NaN and an
// empty one both end as null.
json number(const std::optional<double>& value) { return value ? number(*value) : json(nullptr); }

// Copies the value with no finite check, which is why optional floating-point figures go through
// number instead.
template <class T>
json optional(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Row is a callable that takes one record and returns its JSON. An empty list gives an empty
// vector.
template <class Row>
std::vector<json> collect(const std::vector<cache::TokenData>& tokens, Row row) {
  std::vector<json> rows;
  // Exactly one row is pushed per record, so a single allocation is enough.
  rows.reserve(tokens.size());
  for (const auto& token : tokens) rows.push_back(row(token));
  return rows;
}

}  // namespace

// nlohmann::json keeps object keys in a sorted map by default, so the order of the assignments
// below has no effect on the order of the keys in the output.
json radar_token_json(const cache::TokenData& t) {
  json row = json::object();
  row["mint"] = t.mint;
  row["symbol"] = optional(t.symbol);
  row["name"] = optional(t.name);
  row["image"] = optional(t.image);
  row["twitter"] = optional(t.twitter);
  row["telegram"] = optional(t.telegram);
  row["website"] = optional(t.website);
  row["transaction_count"] = t.transaction_count;
  row["last_transaction"] = t.last_transaction;
  row["first_transaction"] = t.first_transaction;
  row["buy_volume"] = number(t.buy_volume);
  row["sell_volume"] = number(t.sell_volume);
  row["total_volume"] = number(t.total_volume);
  row["current_price"] = number(t.current_price);
  row["avg_price"] = number(t.avg_price);
  row["max_price"] = number(t.max_price);
  row["min_price"] = number(t.min_price);
  row["price_change_total"] = number(t.price_change_total);
  row["current_market_cap"] = number(t.current_market_cap);
  row["max_market_cap"] = number(t.max_market_cap);
  row["min_market_cap"] = number(t.min_market_cap);
  row["price_formatted"] = t.price_formatted;
  row["change24h_formatted"] = t.change24h_formatted;
  row["volume_formatted"] = t.volume_formatted;
  row["market_cap_formatted"] = t.market_cap_formatted;
  row["liquidity_formatted"] = t.liquidity_formatted;
  row["transactions_formatted"] = t.transactions_formatted;
  row["age_formatted"] = t.age_formatted;
  row["last_activity_formatted"] = t.last_activity_formatted;
  row["buy_sell_ratio"] = number(t.buy_sell_ratio);
  row["behavior_score"] = number(t.behavior_score);
  row["risk_level"] = optional(t.risk_level);
  row["bot_activity_ratio"] = number(t.bot_activity_ratio);
  row["top_wallet_ratio"] = number(t.top_wallet_ratio);
  row["comprehensive_score"] = number(t.comprehensive_score);
  row["explosion_score"] = number(t.explosion_score);
  row["zone_category"] = t.zone_category;
  row["frontend_score"] = number(t.frontend_score);
  row["tx_velocity_per_hour"] = number(t.tx_velocity_per_hour);
  row["tx_velocity_per_minute"] = number(t.tx_velocity_per_minute);
  row["volume_ratio"] = number(t.volume_ratio);
  row["momentum_score"] = number(t.momentum_score);
  row["freshness_score"] = number(t.freshness_score);
  row["activity_score"] = number(t.activity_score);
  row["should_animate"] = t.should_animate;
  row["priority_level"] = t.priority_level;
  row["liquidity_usd"] = number(t.liquidity_usd);
  row["sol_usd_price"] = number(t.sol_usd_price);
  // Here and in the next two rows the key is not the field's name: holders comes from
  // holder_count, top10 from top_10_holders_ratio and dev_pct from dev_percentage. Renaming the
  // field must leave the key alone.
  row["holders"] = optional(t.holder_count);
  row["top10"] = number(t.top_10_holders_ratio);
  row["dev_pct"] = number(t.dev_percentage);
  row["macd_dif"] = number(t.macd_dif);
  row["macd_dea"] = number(t.macd_dea);
  row["macd_histogram"] = number(t.macd_histogram);
  row["macd_signal"] = optional(t.macd_signal);
  row["macd_score"] = number(t.macd_score);
  // The record keeps no MACD velocity; the front end reads the trade pace here.
  row["macd_velocity"] = number(t.tx_velocity_per_minute);
  row["rsi_value"] = number(t.rsi_value);
  row["buy_count_1m"] = optional(t.buy_count_1m);
  row["sell_count_1m"] = optional(t.sell_count_1m);
  row["buy_sell_ratio_1m"] = number(t.buy_sell_ratio_1m);
  row["total_buy_count"] = optional(t.total_buy_count);
  row["total_sell_count"] = optional(t.total_sell_count);
  row["liquidity_market_cap_ratio"] = number(t.liquidity_market_cap_ratio);
  row["total_buy_sell_ratio"] = number(t.total_buy_sell_ratio);
  row["buy_pressure_pct"] = number(t.buy_pressure_pct);
  return row;
}

// Starts from the base row, so a key added or changed there shows up here too.
json radar_token_json_with_indicators(const cache::TokenData& token) {
  json row = radar_token_json(token);
  row["boll_upper"] = number(token.boll_upper);
  row["boll_middle"] = number(token.boll_middle);
  row["boll_lower"] = number(token.boll_lower);
  row["obv_value"] = number(token.obv_value);
  row["ma_obv_value"] = number(token.ma_obv_value);
  return row;
}

std::vector<json> collect_radar_token_json(const std::vector<cache::TokenData>& tokens) {
  return collect(tokens, radar_token_json);
}

std::vector<json> collect_radar_token_json_with_indicators(const std::vector<cache::TokenData>& tokens) {
  return collect(tokens, radar_token_json_with_indicators);
}

// Takes the list by value and returns the parameter, which moves it out, so a caller that hands
// over a temporary pays for no copy of the records.
std::vector<cache::TokenData> warn_zero_score_tokens(std::vector<cache::TokenData> tokens) {
  for (const auto& token : tokens) {
    // The comparison is negated because any ordering test with NaN is false: a NaN score fails the
    // test for above 0 and is warned about, while a plain test for 0 or less would let it pass.
    // Scores of 0 and -1 warn, 0.1 does not.
    if (!(token.comprehensive_score > 0.0)) {
      kLog.warn("⚠️ [EMIT-ALL] Token {} has zero score, may need recalculation", utils::short_address(token.mint));
    }
  }
  return tokens;
}

}  // namespace quorvel::commands::radar
