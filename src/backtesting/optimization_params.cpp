#include "backtesting/optimization_params.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::backtesting {

namespace json = utils::json;

namespace {

const auto& params_form() {
  using P = OptimizationParams;
  static const auto form = json::record<P>(
      "OptimizationParams", json::required("entry_score_min", &P::entry_score_min),
      json::required("entry_score_max", &P::entry_score_max), json::required("entry_score_step", &P::entry_score_step),
      json::required("bundle_threshold_min", &P::bundle_threshold_min),
      json::required("bundle_threshold_max", &P::bundle_threshold_max),
      json::required("bundle_threshold_step", &P::bundle_threshold_step),
      json::required("bundle_timeframe_ms_min", &P::bundle_timeframe_ms_min),
      json::required("bundle_timeframe_ms_max", &P::bundle_timeframe_ms_max),
      json::required("bundle_timeframe_ms_step", &P::bundle_timeframe_ms_step),
      json::required("take_profit_min", &P::take_profit_min), json::required("take_profit_max", &P::take_profit_max),
      json::required("take_profit_step", &P::take_profit_step), json::required("stop_loss_min", &P::stop_loss_min),
      json::required("stop_loss_max", &P::stop_loss_max), json::required("stop_loss_step", &P::stop_loss_step),
      json::required("min_liquidity_min", &P::min_liquidity_min),
      json::required("min_liquidity_max", &P::min_liquidity_max),
      json::required("min_liquidity_step", &P::min_liquidity_step),
      json::required("min_volume_24h_min", &P::min_volume_24h_min),
      json::required("min_volume_24h_max", &P::min_volume_24h_max),
      json::required("min_volume_24h_step", &P::min_volume_24h_step),
      json::required("min_buy_sell_ratio_min", &P::min_buy_sell_ratio_min),
      json::required("min_buy_sell_ratio_max", &P::min_buy_sell_ratio_max),
      json::required("min_buy_sell_ratio_step", &P::min_buy_sell_ratio_step));
  return form;
}

runtime::Error invalid(std::string_view reason) { return runtime::make_error(fmt::format("Invalid optimization parameters: {}", reason)); }

runtime::Error too_many_values(std::string_view name) {
  return invalid(fmt::format("the {} range holds more than {} values", name, kMaxRangeValues));
}

// A float range whose loop ends: finite bounds, a positive step that moves
// the running value at both ends (where its spacing is widest).
runtime::Result<std::vector<double>> float_axis(std::string_view name, double min, double max, double step) {
  if (!std::isfinite(min)) return invalid(fmt::format("{}_min must be a finite number", name));
  if (!std::isfinite(max)) return invalid(fmt::format("{}_max must be a finite number", name));
  if (!std::isfinite(step)) return invalid(fmt::format("{}_step must be a finite number", name));
  if (!(step > 0.0)) return invalid(fmt::format("{}_step must be greater than 0", name));
  std::vector<double> values;
  if (min > max) return values;
  if (!(min + step > min) || !(max + step > max)) {
    return invalid(fmt::format("{}_step is too small to move the value", name));
  }
  if ((max - min) / step >= static_cast<double>(kMaxRangeValues)) return too_many_values(name);
  for (double v = min; v <= max; v += step) values.push_back(v);
  return values;
}

// An integer range that stops before its value would wrap.
template <class T>
runtime::Result<std::vector<T>> integer_axis(std::string_view name, T min, T max, T step) {
  if (step <= 0) return invalid(fmt::format("{}_step must be greater than 0", name));
  std::vector<T> values;
  if (min > max) return values;
  using U = std::make_unsigned_t<T>;
  const U span = static_cast<U>(static_cast<U>(max) - static_cast<U>(min));
  if (span / static_cast<U>(step) >= kMaxRangeValues) return too_many_values(name);
  for (T v = min;; v = static_cast<T>(v + step)) {
    values.push_back(v);
    if (static_cast<U>(static_cast<U>(max) - static_cast<U>(v)) < static_cast<U>(step)) break;
  }
  return values;
}

}  // namespace

runtime::Status read_json(json::Reader& r, OptimizationParams& out) { return params_form().read(r, out); }
void write_json(json::Writer& w, const OptimizationParams& params) { params_form().write(w, params); }

runtime::Result<OptimizationParams> OptimizationParams::from_value(const nlohmann::json& value) {
  return json::from_value<OptimizationParams>(value);
}

OptimizationParams quick_optimization_params() {
  return OptimizationParams{40.0, 70.0,   10.0,   5,   10,   5,    500, 2000, 500, 20.0, 100.0, 20.0,
                            10.0, 20.0,   10.0,   4000.0, 8000.0, 2000.0, 0.0, 10.0, 5.0, 1.0,  3.0,   1.0};
}

std::array<std::uint64_t, 8> GridAxes::lengths() const {
  return {entry_score.size(),   bundle_threshold.size(), bundle_timeframe_ms.size(), take_profit_pct.size(),
          stop_loss_pct.size(), min_liquidity_usd.size(), min_volume_24h.size(),     min_buy_sell_ratio.size()};
}

std::uint64_t GridAxes::combinations() const {
  std::uint64_t product = 1;
  for (const std::uint64_t n : lengths()) product *= n;
  return product;
}

StrategyConfig GridAxes::point(std::uint64_t index) const {
  // Innermost first: each axis takes its place from what the inner ones left.
  const auto place_on = [&index](const auto& axis) {
    const auto value = axis[index % axis.size()];
    index /= axis.size();
    return value;
  };
  StrategyConfig c;
  c.min_buy_sell_ratio = place_on(min_buy_sell_ratio);
  c.min_volume_24h = place_on(min_volume_24h);
  c.min_liquidity_usd = place_on(min_liquidity_usd);
  c.stop_loss_pct = place_on(stop_loss_pct);
  c.take_profit_pct = place_on(take_profit_pct);
  c.bundle_timeframe_ms = place_on(bundle_timeframe_ms);
  c.bundle_threshold = place_on(bundle_threshold);
  c.entry_score = place_on(entry_score);
  return c;
}

runtime::Result<GridAxes> grid_axes(const OptimizationParams& p) {
  GridAxes axes;
  runtime::Status status;
  const auto take = [&status](auto axis, auto& into) {
    if (!status.ok()) return;
    if (!axis.ok()) {
      status = runtime::Status(runtime::Error{axis.error()});
      return;
    }
    into = std::move(axis).value();
  };
  take(float_axis("entry_score", p.entry_score_min, p.entry_score_max, p.entry_score_step), axes.entry_score);
  take(integer_axis<std::uint32_t>("bundle_threshold", p.bundle_threshold_min, p.bundle_threshold_max,
                                   p.bundle_threshold_step),
       axes.bundle_threshold);
  take(integer_axis<std::int64_t>("bundle_timeframe_ms", p.bundle_timeframe_ms_min, p.bundle_timeframe_ms_max,
                                  p.bundle_timeframe_ms_step),
       axes.bundle_timeframe_ms);
  take(float_axis("take_profit", p.take_profit_min, p.take_profit_max, p.take_profit_step), axes.take_profit_pct);
  take(float_axis("stop_loss", p.stop_loss_min, p.stop_loss_max, p.stop_loss_step), axes.stop_loss_pct);
  take(float_axis("min_liquidity", p.min_liquidity_min, p.min_liquidity_max, p.min_liquidity_step),
       axes.min_liquidity_usd);
  take(float_axis("min_volume_24h", p.min_volume_24h_min, p.min_volume_24h_max, p.min_volume_24h_step),
       axes.min_volume_24h);
  take(float_axis("min_buy_sell_ratio", p.min_buy_sell_ratio_min, p.min_buy_sell_ratio_max,
                  p.min_buy_sell_ratio_step),
       axes.min_buy_sell_ratio);
  if (!status.ok()) return runtime::Error{status.error()};
  const std::array<std::uint64_t, 8> lengths = axes.lengths();
  // An empty range empties the grid, however long the others are.
  if (std::find(lengths.begin(), lengths.end(), 0) != lengths.end()) return axes;
  std::uint64_t product = 1;
  for (const std::uint64_t n : lengths) {
    if (__builtin_mul_overflow(product, n, &product) || product > kMaxGridPoints) {
      return invalid(fmt::format("the grid holds more than {} points", kMaxGridPoints));
    }
  }
  return axes;
}

runtime::Result<std::uint64_t> OptimizationParams::count_combinations() const {
  const runtime::Result<GridAxes> axes = grid_axes(*this);
  if (!axes.ok()) return runtime::Error{axes.error()};
  return axes->combinations();
}

}  // namespace quorvel::backtesting
