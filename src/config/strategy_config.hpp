/*
 * Declares the plain value records for a strategy's settings and for a backtest run, with their
 * JSON conversions. Strategy-specific values sit in free-form JSON, while the backtest record has
 * a fixed set of typed fields. The free read_json and write_json overloads serve the json helpers,
 * and the members are the entry points for whole values.
 */
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::config {

// One strategy's tunable settings.
struct StrategyParameters {
  double entry_threshold = 0.0;
  // Starts as JSON null, not as an empty object.
  nlohmann::json custom_params;  // named parameters, kept as given

  static runtime::Result<StrategyParameters> from_value(const nlohmann::json& value);
  nlohmann::json to_value() const;

  // Compares member by member: doubles must match exactly, and a NaN makes a record unequal even
  // to itself.
  bool operator==(const StrategyParameters&) const = default;
};

// One configuration of the backtest simulator.
struct StrategyConfig {
  double entry_score = 0.0;
  // This initialiser and those of the timeframe and the ignore flags are repeated as reader
  // fallbacks in the record form.
  std::uint32_t bundle_threshold = 5;
  std::int64_t bundle_timeframe_ms = 5000;
  double take_profit_pct = 0.0;
  double stop_loss_pct = 0.0;
  double min_liquidity_usd = 0.0;
  double min_volume_24h = 0.0;
  double min_buy_sell_ratio = 0.0;
  bool ignore_stop_loss = false;
  bool ignore_take_profit = false;
  bool ignore_trailing_stop = false;

  static runtime::Result<StrategyConfig> from_value(const nlohmann::json& value);
  nlohmann::json to_value() const;
  std::string to_json() const;

  bool operator==(const StrategyConfig&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, StrategyParameters& out);
void write_json(utils::json::Writer& w, const StrategyParameters& parameters);
runtime::Status read_json(utils::json::Reader& r, StrategyConfig& out);
void write_json(utils::json::Writer& w, const StrategyConfig& config);

}  // namespace quorvel::config
