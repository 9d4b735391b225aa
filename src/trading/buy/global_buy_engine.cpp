/*
 * Carries one approved token from its configuration to an opened trade. execute_buy settles the
 * mode and take-profit setting, estimates the token amount and builds two equal records:
 * `assembled`, kept as built, and `working`, which is handed to the buy. Real mode leaves through
 * run_real_buy, while the simulated path buys and then has open_bought_trade store the trade and
 * start its sell engine. The SellEngineStarting guard spans both branches, so it needs the trade's
 * id and has to exist before either buy begins.
 */
#include "trading/buy/global_buy_engine.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "runtime/synced_clock.hpp"
#include "strategy/custom_params.hpp"
#include "trading/buy/bought_trade.hpp"
#include "trading/buy/buy_snapshot.hpp"
#include "trading/buy/trade_opening.hpp"
#include "trading/orders/real_buy.hpp"
#include "trading/orders/simulated_buy.hpp"
#include "trading/sell/engine_config_fallback.hpp"
#include "trading/sell/sell_engine_starting.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/text.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {
namespace {

using nlohmann::json;

constexpr const char* kPartialSteps = "partial_steps";

std::string new_trade_id() { return "trade_" + std::to_string(runtime::synced_now_ms()); }

// nlohmann's dump throws type_error for a string that is not valid UTF-8. Catching it leaves the
// trade without a snapshot instead of ending the buy.
std::optional<std::string> snapshot_text(const json& snapshot) {
  try {
    return snapshot.dump();
  } catch (const json::type_error&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

}  // namespace

std::string decide_take_profit_mode(const config::TradingConfiguration& config) {
  const std::string& strategy = config.active_strategy;
  // An empty map has nothing to override the global mode with.
  const config::StrategyParameters* parameters = active_or_first_parameters(config);
  // The null test has to come first, because custom_params is read through the pointer.
  const bool ignore = parameters != nullptr && strategy::ignores_take_profit(parameters->custom_params);
  if (ignore) {
    utils::print_console("🎯 [EXECUTE-BUY] Strategy '{}' has ignore_take_profit=true, disabling TP", strategy);
    return "disabled";
  }
  const std::string& global_mode = config.global_config.take_profit.mode;
  utils::print_console("🎯 [EXECUTE-BUY] Strategy '{}' has ignore_take_profit=false, using global TP mode: {}",
                       strategy, global_mode);
  return global_mode;
}

runtime::Task<runtime::Status> execute_buy(BuyInputs inputs) {
  const records::TokenData& token = inputs.token;
  utils::print_console("\n🎯 [BUY] Token: {} ({})", utils::printable(token.symbol.value_or("")),
                       utils::first_characters(token.mint, 12));
  utils::print_console("   Price: {:.12f} SOL", token.current_price);

  const std::optional<config::TradingConfiguration> config = co_await cached_or_engine_config(
      *inputs.trading_config, {"Failed to load config from cache for buy execution, using cached: ",
                               "DEADLOCK PREVENTED: Config fallback lock timeout in execute_buy"});
  if (!config) co_return runtime::Status{};
  const config::GlobalTradingConfig& global = config->global_config;
  const double amount_sol = global.buy_amount_sol;
  const std::string strategy = config->active_strategy;
  const std::string mode = global.trading_mode;
  // Any text other than exactly "real" takes the simulated path, yet the trade keeps that text as
  // its mode.
  const bool real = mode == "real";

  // The key is looked up before anything is assembled, so a locked wallet leaves no record behind.
  if (real) {
    const std::optional<std::string> public_key = wallet::get_cached_public_key();
    if (!public_key) co_return runtime::Status{};
    utils::print_console("✅ [EXECUTE-BUY] Wallet unlocked ({}...), proceeding with REAL trade",
                         utils::first_code_points(*public_key, 8));
  }
  const std::string take_profit_mode = decide_take_profit_mode(*config);

  // In real mode the whole amount goes into the token estimate and the fee estimate stays 0.
  // Otherwise the net amount does, while terms.amount_sol holds the gross amount in both modes.
  double estimated_fees = 0.0;
  double base_sol = amount_sol;
  if (real) {
    utils::print_console_line("🎯 [EXECUTE-BUY] REAL MODE - Using Jupiter Ultra API v3");
  } else {
    const SimulationFeeEstimate fees = estimate_simulation_fees(amount_sol);
    estimated_fees = fees.total;
    base_sol = fees.net_amount;
  }

  BoughtTradeTerms terms;
  terms.estimated_token_amount = estimate_token_amount(base_sol, token.current_price);
  terms.id = new_trade_id();
  terms.buy_snapshot =
      snapshot_text(build_buy_snapshot(token, inputs.strategy_candles, inputs.strategy_indicators, runtime::synced_now_ms()));
  terms.opened_at_ms = runtime::synced_now_ms();
  terms.amount_sol = amount_sol;
  terms.mode = mode;
  terms.strategy = strategy;
  terms.take_profit_mode = take_profit_mode;
  terms.estimated_fees_sol = estimated_fees;
  records::TradeRecord assembled = assemble_bought_trade(token, terms);
  // The steps need the assembled record's id, and they must be set before the copy below so that
  // `working` carries them too.
  if (take_profit_mode == kPartialSteps) {
    assembled.steps = take_profit_trade_steps(assembled.id, global.take_profit.steps);
    utils::print_console("Created {} take profit steps for auto trade {}", assembled.steps.size(), assembled.id);
  }
  records::TradeRecord working = assembled;

  // Held until the buy has handed its engine over.
  const SellEngineStarting starting(working.id);
  if (real) co_return co_await run_real_buy(inputs, assembled, working);
  co_await run_simulated_buy(working, token, amount_sol);

  // Awaited here because `inputs` and both records live in this coroutine's frame and are only
  // borrowed by the callee.
  co_return co_await open_bought_trade(inputs, assembled, working);
}

}  // namespace quorvel::trading
