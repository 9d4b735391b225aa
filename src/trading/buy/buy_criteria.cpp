/*
 * Gates a token before the active strategy sees it, and reads the SOL a buy could spend. The
 * checks in meets_buy_criteria run in a fixed order and the first that fails ends the call, so the
 * strategy is asked only about tokens that pass them all. A refusal is a successful result holding
 * a default BuySignal; a failure can come only from the strategy's own answer.
 */
#include "trading/buy/buy_criteria.hpp"

#include <optional>

#include "runtime/synced_clock.hpp"
#include "strategy/strategy_manager.hpp"
#include "trading/sell/engine_config_fallback.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::trading {
namespace {

constexpr double kMsPerMinute = 60'000.0;

}  // namespace

runtime::Task<runtime::Result<strategy::BuySignal>> meets_buy_criteria(const records::TokenData& token,
                                                    runtime::AsyncMutex<config::TradingConfiguration>& engine_config,
                                                    const strategy::StrategyManager& strategy_manager) {
  const std::optional<config::TradingConfiguration> config = co_await cached_or_engine_config(
      engine_config, {"Failed to load config from cache, using cached: ",
                      "DEADLOCK PREVENTED: Config fallback lock timeout in meets_buy_criteria"});
  if (!config) co_return strategy::BuySignal{};
  const config::GlobalTradingConfig& global = config->global_config;
  const std::string mint = utils::short_address(token.mint);
  if (!global.trading_enabled) {
    utils::print_console("🚫 {} - Auto Trading DISABLED", mint);
    co_return strategy::BuySignal{};
  }
  // A score that is not a number fails the floor too.
  if (!(token.comprehensive_score >= kBuyScoreFloor)) co_return strategy::BuySignal{};
  // Both times are in milliseconds: a last transaction 90,000 ms ago gives 1.5 minutes, which a
  // limit of 1.0 refuses. An age equal to the limit passes.
  const double age_minutes = static_cast<double>(runtime::synced_now_ms() - token.last_transaction) / kMsPerMinute;
  if (age_minutes > global.max_age_minutes) {
    utils::print_console("🚫 {} - Data too old ({:.1f}m > {:.1f}m)", mint, age_minutes, global.max_age_minutes);
    co_return strategy::BuySignal{};
  }
  runtime::Result<strategy::BuySignal> signal = co_await strategy_manager.check_buy_signal(token);
  co_return signal;
}

runtime::Task<runtime::Result<double>> get_available_balance() {
  // The local shared pointer keeps this manager alive across the await below, even if another one
  // is registered meanwhile.
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return runtime::Result<double>::failure("Balance manager not available");
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) co_return runtime::Result<double>::failure("Failed to get balance snapshot: " + snapshot.error());
  co_return snapshot->available_sol;
}

}  // namespace quorvel::trading
