#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "indicators/bollinger.hpp"
#include "indicators/candle.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::records {

// The token cache's record of one token. The members up to `buy_pressure_pct`
// are those of its JSON forms, in their order; the lists after them are the
// cache's own.
struct TokenData {
  std::string mint;
  std::int64_t transaction_count = 0;
  std::int64_t last_transaction = 0;   // milliseconds since the Unix epoch
  std::int64_t first_transaction = 0;  // milliseconds since the Unix epoch
  double buy_volume = 0.0;
  double sell_volume = 0.0;
  double total_volume = 0.0;
  double avg_price = 0.0;
  double max_price = 0.0;
  double min_price = 0.0;
  double max_market_cap = 0.0;
  double min_market_cap = 0.0;
  double current_price = 0.0;
  double current_market_cap = 0.0;
  double price_change_total = 0.0;
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::optional<std::string> image;
  std::optional<std::string> twitter;
  std::optional<std::string> telegram;
  std::optional<std::string> website;
  std::string price_formatted;
  std::string change24h_formatted;
  std::string volume_formatted;
  std::string market_cap_formatted;
  std::string liquidity_formatted;
  std::string transactions_formatted;
  std::optional<double> buy_sell_ratio;
  std::optional<double> behavior_score;
  std::optional<std::string> risk_level;
  std::optional<double> bot_activity_ratio;
  std::optional<double> top_wallet_ratio;
  double comprehensive_score = 0.0;
  double explosion_score = 0.0;
  std::string zone_category;
  double frontend_score = 0.0;
  double tx_velocity_per_hour = 0.0;
  double tx_velocity_per_minute = 0.0;
  double volume_ratio = 0.0;
  double momentum_score = 0.0;
  double freshness_score = 0.0;
  double activity_score = 0.0;
  std::string age_formatted;
  std::string last_activity_formatted;
  bool should_animate = false;
  std::int32_t priority_level = 0;
  std::optional<double> liquidity_usd;
  std::optional<double> sol_usd_price;
  std::optional<std::int32_t> holder_count;
  std::optional<double> top_10_holders_ratio;
  std::optional<double> dev_percentage;
  std::optional<double> macd_dif;
  std::optional<double> macd_dea;
  std::optional<double> macd_histogram;
  std::optional<std::string> macd_signal;
  std::optional<double> macd_score;
  std::optional<double> boll_upper;
  std::optional<double> boll_middle;
  std::optional<double> boll_lower;
  std::optional<double> rsi_value;
  std::optional<double> obv_value;
  std::optional<double> ma_obv_value;
  std::optional<std::int32_t> buy_count_1m;
  std::optional<std::int32_t> sell_count_1m;
  std::optional<double> buy_sell_ratio_1m;
  std::optional<std::int32_t> total_buy_count;
  std::optional<std::int32_t> total_sell_count;
  std::optional<double> liquidity_market_cap_ratio;
  std::optional<double> total_buy_sell_ratio;
  std::optional<double> buy_pressure_pct;

  std::optional<std::vector<indicators::Candle>> candles;  // closed candles, oldest first
  std::optional<std::vector<double>> rsi_history;
  std::optional<std::vector<indicators::BollingerBand>> bollinger_history;

  // The JSON text form: the 70 members in declaration order, compact, absent
  // values as null.
  std::string serialize_compact() const;
  // The JSON value form: the same members, keys in ascending byte order.
  nlohmann::json serialize() const;

  bool operator==(const TokenData&) const = default;
};

void write_json(utils::json::Writer& w, const TokenData& token);

}  // namespace quorvel::records
