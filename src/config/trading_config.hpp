#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::config {

// Candle mode: one-second candles, or candles of `timeframe_seconds`.
enum class TimeframeMode { Live, Timeframe };

std::string_view to_string(TimeframeMode mode);

// One configured take-profit step.
struct TakeProfitStep {
  double profit_pct = 0.0;       // profit in percent at which the step sells
  double sell_percentage = 0.0;  // share of the position it sells, percent

  static runtime::Result<TakeProfitStep> from_value(const nlohmann::json& value);
  static runtime::Result<TakeProfitStep> from_json(std::string_view text);
  std::string to_json() const;
  nlohmann::json to_value() const;

  bool operator==(const TakeProfitStep&) const = default;
};

// Take-profit settings. A default-constructed record is the default one.
struct TakeProfitConfig {
  std::string mode = "partial_steps";  // "sell_all" or "partial_steps"
  double sell_all_at_pct = 50.0;
  std::vector<TakeProfitStep> steps = {{15.0, 25.0}, {35.0, 25.0}, {75.0, 25.0}, {150.0, 25.0}};

  static runtime::Result<TakeProfitConfig> from_value(const nlohmann::json& value);
  // Reads the stored text form.
  static runtime::Result<TakeProfitConfig> from_json(std::string_view text);
  std::string to_json() const;
  nlohmann::json to_value() const;

  bool operator==(const TakeProfitConfig&) const = default;
};

struct TradingFees {
  double priority_fee_sol = 0.0;
  double network_fee_sol = 0.0;
  double slippage_percentage = 0.0;

  static runtime::Result<TradingFees> from_value(const nlohmann::json& value);
  std::string to_json() const;

  bool operator==(const TradingFees&) const = default;
};

// The global trading configuration. A default-constructed record is the
// default configuration, used wherever none is stored. A reader fills keys
// that are absent with values of its own, which differ from these in
// `max_age_minutes` and `slippage_percentage`.
struct GlobalTradingConfig {
  double buy_amount_sol = 0.1;
  std::uint64_t max_trades_per_token = 1;
  std::uint64_t max_concurrent_trades = 3;
  double stop_loss_pct = 20.0;
  TakeProfitConfig take_profit;
  std::string trading_mode = "simulation";  // "simulation" or "real"
  std::string execution_mode = "local";
  bool trading_enabled = true;
  double max_age_minutes = 1460.0;
  double max_total_sol_at_risk = 5.0;
  bool trailing_stop_enabled = true;
  double trailing_retrace_pct = 20.0;
  double min_trailing_protection = 5.0;
  double min_profit_for_trailing = 20.0;
  double score_exit_threshold = 25.0;
  bool score_exit_enabled = true;
  double priority_fee_sol = 0.00005;
  double network_fee_sol = 0.000005;
  double slippage_percentage = 1.0;
  double max_spread_percentage = 10.0;
  TimeframeMode timeframe_mode = TimeframeMode::Timeframe;
  std::uint64_t timeframe_seconds = 5;
  bool buy_once_only = false;
  bool manual_trades_auto_sell_enabled = true;

  static runtime::Result<GlobalTradingConfig> from_value(const nlohmann::json& value);
  nlohmann::json to_value() const;

  bool operator==(const GlobalTradingConfig&) const = default;
};

// JSON forms for use inside other records.
runtime::Status read_json(utils::json::Reader& r, TimeframeMode& out);
void write_json(utils::json::Writer& w, TimeframeMode mode);
runtime::Status read_json(utils::json::Reader& r, TakeProfitStep& out);
void write_json(utils::json::Writer& w, const TakeProfitStep& step);
runtime::Status read_json(utils::json::Reader& r, TakeProfitConfig& out);
void write_json(utils::json::Writer& w, const TakeProfitConfig& config);
runtime::Status read_json(utils::json::Reader& r, TradingFees& out);
void write_json(utils::json::Writer& w, const TradingFees& fees);
runtime::Status read_json(utils::json::Reader& r, GlobalTradingConfig& out);
void write_json(utils::json::Writer& w, const GlobalTradingConfig& config);

}  // namespace quorvel::config
