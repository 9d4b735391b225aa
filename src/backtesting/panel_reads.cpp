#include "backtesting/panel_reads.hpp"

#include <algorithm>
#include <utility>

#include "backtesting/orderings.hpp"
#include "backtesting/real_trade_rows.hpp"
#include "log/log.hpp"
#include "utils/log_text.hpp"

namespace quorvel::backtesting {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::backtesting::commands"};

constexpr database::ConstantSql kRealTradesOfMint =
    "SELECT id, mint, buy_price, sell_price, amount_sol, realized_pnl, "
    "CASE WHEN amount_sol > 0 THEN realized_pnl / amount_sol * 100.0 ELSE 0.0 END AS realized_pnl_pct, "
    "status, open_date, close_date, close_reason AS exit_reason, symbol, name, image "
    "FROM trades WHERE mint = ?1 ORDER BY open_date ASC";

// The settings a backtest starts from; the others stay out of the panel.
nlohmann::json backtest_settings(const config::GlobalTradingConfig& config) {
  return {{"buy_amount_sol", config.buy_amount_sol},
          {"max_trades_per_token", config.max_trades_per_token},
          {"max_concurrent_trades", config.max_concurrent_trades},
          {"stop_loss_pct", config.stop_loss_pct},
          {"take_profit", config.take_profit.to_value()},
          {"trailing_stop_enabled", config.trailing_stop_enabled},
          {"trailing_retrace_pct", config.trailing_retrace_pct},
          {"min_trailing_protection", config.min_trailing_protection},
          {"min_profit_for_trailing", config.min_profit_for_trailing},
          {"score_exit_threshold", config.score_exit_threshold},
          {"score_exit_enabled", config.score_exit_enabled},
          {"priority_fee_sol", config.priority_fee_sol},
          {"network_fee_sol", config.network_fee_sol},
          {"slippage_percentage", config.slippage_percentage},
          {"trading_mode", config.trading_mode},
          {"trading_enabled", config.trading_enabled}};
}

}  // namespace

runtime::Task<runtime::Result<nlohmann::json>> get_active_strategy_config(std::shared_ptr<OptimizerState> state) {
  kLog.info("🎯 Fetching active strategy configuration...");
  auto slot = co_await state->slot->lock();
  if (!slot->has_value()) co_return runtime::Error{kOptimizerNotInitialized};
  runtime::Result<config::TradingConfiguration> loaded = co_await (*slot)->load_trading_configuration();
  if (!loaded.ok()) co_return runtime::Error{"Failed to load trading config from database: " + loaded.error()};
  const std::string& name = loaded->active_strategy;
  const auto found = loaded->strategies.find(name);
  if (found == loaded->strategies.end()) co_return runtime::Error{"Active strategy '" + name + "' not found"};
  nlohmann::json answer{{"strategy_name", name},
                        {"global", backtest_settings(loaded->global_config)},
                        {"strategy",
                         {{"entry_threshold", found->second.entry_threshold},
                          {"custom_params", found->second.custom_params}}}};
  kLog.info("✅ Active strategy config loaded: {}", name);
  co_return answer;
}

runtime::Task<runtime::Result<nlohmann::json>> get_real_trades_for_token(std::shared_ptr<OptimizerState> state,
                                                                std::string mint) {
  kLog.info("📊 Loading real trades for token: {}...", utils::short_address(mint));
  auto slot = co_await state->slot->lock();
  if (!slot->has_value()) co_return runtime::Error{kOptimizerNotInitialized};
  runtime::Result<std::vector<nlohmann::json>> rows =
      co_await (*slot)->execute_custom_query(kRealTradesOfMint, {database::SqlValue(std::move(mint))});
  if (!rows.ok()) co_return runtime::Error{"Failed to load real trades: " + rows.error()};
  nlohmann::json trades = export_trade_rows(rows.value());
  kLog.info("✅ Found {} real trades for token", trades.size());
  co_return trades;
}

runtime::Result<std::vector<BacktestResult>> get_top_results(std::vector<BacktestResult> results, const std::string& sort_by,
                                                    std::uint64_t limit) {
  runtime::Result<ResultOrdering> ordering = result_ordering_for(sort_by);
  if (!ordering.ok()) return runtime::Error{ordering.error()};
  std::stable_sort(results.begin(), results.end(), ordering.value());
  if (results.size() > limit) results.resize(limit);
  return results;
}

}  // namespace quorvel::backtesting
