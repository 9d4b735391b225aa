#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/strategy_config.hpp"
#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::backtesting {

using config::StrategyConfig;

// The ranges of one optimization: minimum, maximum and step of the eight
// parameters of a StrategyConfig, bounds inclusive.
struct OptimizationParams {
  double entry_score_min = 0.0;
  double entry_score_max = 0.0;
  double entry_score_step = 0.0;
  std::uint32_t bundle_threshold_min = 0;
  std::uint32_t bundle_threshold_max = 0;
  std::uint32_t bundle_threshold_step = 0;
  std::int64_t bundle_timeframe_ms_min = 0;
  std::int64_t bundle_timeframe_ms_max = 0;
  std::int64_t bundle_timeframe_ms_step = 0;
  double take_profit_min = 0.0;
  double take_profit_max = 0.0;
  double take_profit_step = 0.0;
  double stop_loss_min = 0.0;
  double stop_loss_max = 0.0;
  double stop_loss_step = 0.0;
  double min_liquidity_min = 0.0;
  double min_liquidity_max = 0.0;
  double min_liquidity_step = 0.0;
  double min_volume_24h_min = 0.0;
  double min_volume_24h_max = 0.0;
  double min_volume_24h_step = 0.0;
  double min_buy_sell_ratio_min = 0.0;
  double min_buy_sell_ratio_max = 0.0;
  double min_buy_sell_ratio_step = 0.0;

  static runtime::Result<OptimizationParams> from_value(const nlohmann::json& value);
  // The number of points the grid runs; refused as grid_axes refuses.
  runtime::Result<std::uint64_t> count_combinations() const;

  bool operator==(const OptimizationParams&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, OptimizationParams& out);
void write_json(utils::json::Writer& w, const OptimizationParams& params);

// The built-in grid of the quick optimization (8,640 points).
OptimizationParams quick_optimization_params();

// The values each range walks, as running sums from its minimum while they
// stay within its maximum (so a float range may stop short of it).
struct GridAxes {
  std::vector<double> entry_score;
  std::vector<std::uint32_t> bundle_threshold;
  std::vector<std::int64_t> bundle_timeframe_ms;
  std::vector<double> take_profit_pct;
  std::vector<double> stop_loss_pct;
  std::vector<double> min_liquidity_usd;
  std::vector<double> min_volume_24h;
  std::vector<double> min_buy_sell_ratio;

  // Outermost first.
  std::array<std::uint64_t, 8> lengths() const;
  // The number of grid points: the product of the lengths.
  std::uint64_t combinations() const;
  // The point at `index` in walk order, outermost axis slowest (index < combinations()).
  config::StrategyConfig point(std::uint64_t index) const;
};

// The most values one range may hold.
inline constexpr std::uint64_t kMaxRangeValues = 1'000'000;
// The most points a grid may hold: every point's result, with its list of
// traded tokens, is kept until the run answers (the quick grid's 8,640 over
// a million stored trades hold about a hundred megabytes).
inline constexpr std::uint64_t kMaxGridPoints = 100'000;

// The axes of `params`, or "Invalid optimization parameters: ..." naming the
// field when a range could never end (a step of 0 or less, a bound or step
// that is not finite, a step too small to move its value), holds more than
// kMaxRangeValues values, or the grid has more than kMaxGridPoints points.
runtime::Result<GridAxes> grid_axes(const OptimizationParams& params);

}  // namespace quorvel::backtesting
