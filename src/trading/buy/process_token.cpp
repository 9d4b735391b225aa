/*
 * Decides whether a candidate token is bought and, if so, hands it to the buyer. process_token
 * runs its gates one after another, and a refusal by one of them ends the work with a success
 * status. The gates differ when their source cannot be read: a missing trade history or a failed
 * rug analysis lets the buy go on, while an unknown balance stops it. The candles and indicators
 * of the strategy's signal travel on into BuyInputs, so the buy records the data the decision was
 * made on.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "database/pool/kept_reads.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "strategy/rug_anticipator.hpp"
#include "trading/buy/buy_criteria.hpp"
#include "trading/buy/global_buy_engine.hpp"
#include "trading/sell/engine_config_fallback.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/saturating.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

constexpr double kBalanceBufferSol = 0.01;
constexpr const char* kBalanceEvent = "insufficient-balance-error";

// SOL amounts are compared as whole lamports: sums of doubles such as
// 0.1 + 0.1 + 0.1 miss an exact limit by a rounding error.
std::uint64_t whole_lamports(double sol) { return utils::saturating_u64(std::round(sol * 1e9)); }

// Refusals by the open trades of both modes and the configuration's limits.
bool within_risk_limits(const std::vector<records::TradeRecord>& open, const config::GlobalTradingConfig& config,
                        const std::string& mint, const std::string& short_mint) {
  // Reaching the limit counts as full: with a limit of 5, four open trades pass and five refuse.
  // Unlike the two refusals below, this one logs nothing.
  if (open.size() >= config.max_concurrent_trades) return false;
  double at_risk = 0.0;
  std::uint64_t at_risk_lamports = 0;
  std::uint64_t of_mint = 0;
  // Each amount is rounded to lamports before it is added. The integer sum decides, and the sum of
  // doubles only feeds the log text.
  for (const auto& trade : open) {
    at_risk += trade.amountSOL;
    at_risk_lamports += whole_lamports(trade.amountSOL);
    of_mint += trade.mint == mint;
  }
  const double amount = config.buy_amount_sol;
  // The new buy is counted in, and meeting the limit exactly is allowed. Two open trades of 0.1
  // and a buy of 0.1 make 300000000 lamports, which is not above a limit of 0.3, whereas the same
  // sum in doubles would be.
  if (at_risk_lamports + whole_lamports(amount) > whole_lamports(config.max_total_sol_at_risk)) {
    kLog.warn("🚫 [BUY-BLOCKED] Token {}: SOL risk limit exceeded ({:.2f} + {:.2f} > {:.2f})", short_mint, at_risk,
              amount, config.max_total_sol_at_risk);
    return false;
  }
  // The count leaves out the buy being decided, hence >=: with a limit of 2, one open trade of the
  // mint passes and two refuse.
  if (of_mint >= config.max_trades_per_token) {
    kLog.warn("🚫 [BUY-BLOCKED] Token {}: Max trades per token reached ({}/{})", short_mint, of_mint,
              config.max_trades_per_token);
    return false;
  }
  return true;
}

// A mint traded before, open or closed; an unreadable history lets it pass.
runtime::Task<bool> traded_before(const database::DatabasePool& pool, const std::string& mint) {
  const runtime::Result<database::TradeList> trades = co_await pool.get_trades_by_mint(mint);
  co_return trades.ok() && !trades->empty();
}

std::string joined(const std::vector<std::string>& reasons) {
  return utils::printable(fmt::format("{}", fmt::join(reasons, ", ")));
}

// Whether the rug-pattern analysis lets the buy go on.
runtime::Task<bool> passes_rug_gate(std::shared_ptr<const database::DatabasePool> pool, const std::string& mint,
                                    const std::string& short_mint) {
  // The temporary anticipator lives until this full expression ends, so it outlasts the awaited
  // analysis.
  const runtime::Result<strategy::RugAnalysis> analysis = co_await strategy::RugAnticipator(std::move(pool)).analyze_token(mint);
  if (!analysis.ok()) {
    kLog.warn("Failed to analyze token {} for rug patterns: {}. Proceeding with caution.", short_mint,
              analysis.error());
    co_return true;
  }
  // The level alone decides; the score and the reasons are only printed.
  switch (analysis->level) {
    case strategy::RugRiskLevel::ConfirmedRug:
    case strategy::RugRiskLevel::HighRisk:
      utils::print_console("🚨🚫 [RUG-BLOCKED] Token {} - {} DETECTED (Score: {:.0f})", short_mint,
                           analysis->level == strategy::RugRiskLevel::ConfirmedRug ? "CONFIRMED RUG" : "HIGH RISK",
                           analysis->score);
      utils::print_console("   Reasons: {}", joined(analysis->reasons));
      co_return false;
    case strategy::RugRiskLevel::Warning:
      utils::print_console("⚠️ [RUG-WARNING] Token {} - Suspicious activity (Score: {:.0f}), proceeding with caution",
                           short_mint, analysis->score);
      utils::print_console("   Reasons: {}", joined(analysis->reasons));
      co_return true;
    case strategy::RugRiskLevel::Clean:
      break;
  }
  co_return true;
}

// A null emitter becomes a failure status, so the gate logs it like a failed send.
runtime::Status emit_balance_event(const events::EventEmitter* events, const nlohmann::json& payload) {
  if (events == nullptr) return runtime::Status::failure("Application handle not available");
  return events->emit(kBalanceEvent, payload);
}

// Whether the wallet holds the amount and the buffer. A balance that cannot
// be read blocks the buy; either refusal tells the front end.
runtime::Task<bool> passes_balance_gate(const events::EventEmitter* events, const records::TokenData& token,
                                        double amount) {
  const runtime::Result<double> available = co_await get_available_balance();
  if (!available.ok()) {
    kLog.warn("⚠️ [BUY-ENGINE] Could not check balance: {}", available.error());
    const nlohmann::json payload = {{"error", available.error()},
                                    {"message", "Could not verify wallet balance. Trading blocked for safety."},
                                    {"timestamp", runtime::synced_now_ms()},
                                    {"trade_amount", amount}};
    const runtime::Status sent = emit_balance_event(events, payload);
    // A lost event is only logged, and the refusal stands either way.
    if (!sent.ok()) kLog.warn("Failed to emit balance check error event: {}", sent.error());
    co_return false;
  }
  // This sum serves the texts and the payload; the comparison below rounds its two parts
  // separately.
  const double required = amount + kBalanceBufferSol;
  // For an amount of 0.1 the need is 100000000 + 10000000 lamports, so a balance of exactly 0.11
  // SOL passes and one lamport less is refused.
  if (whole_lamports(*available) < whole_lamports(amount) + whole_lamports(kBalanceBufferSol)) {
    const std::string message = fmt::format(
        "Insufficient balance for safe trading. Required: {:.4f} SOL (trade + 0.01 buffer), Available: {:.4f} SOL",
        required, *available);
    kLog.warn("🚨 [BUY-ENGINE] SECURITY BLOCK: {}", message);
    const nlohmann::json payload = {{"available_balance", *available}, {"message", message},
                                    {"required_balance", required},    {"timestamp", runtime::synced_now_ms()},
                                    {"token_mint", token.mint},        {"token_symbol", token.symbol.value_or("")},
                                    {"trade_amount", amount}};
    const runtime::Status sent = emit_balance_event(events, payload);
    if (!sent.ok()) kLog.warn("Failed to emit insufficient-balance-error event: {}", sent.error());
    co_return false;
  }
  utils::print_console("✅ [BUY-ENGINE] Balance check passed: {:.4f} SOL available (required: {:.4f} SOL)", *available,
                       required);
  co_return true;
}

// Adapts the free function to the interface, so that a test can put another executor in its place.
class AutomaticBuyExecutor final : public BuyExecutor {
 public:
  runtime::Task<runtime::Status> execute_buy(BuyInputs inputs) const override {
    // The qualification is needed: a plain execute_buy would name this member and call itself
    // without end.
    return trading::execute_buy(std::move(inputs));
  }
};

}  // namespace

std::shared_ptr<const BuyExecutor> automatic_buy_executor() {
  // Built once at the first call, even with several threads, and then shared by the handles that
  // take the default buyer.
  static const auto executor = std::make_shared<const AutomaticBuyExecutor>();
  return executor;
}

// The token and the handles are taken by value, so the coroutine's frame owns them across every
// suspension and the gates can borrow from them.
runtime::Task<runtime::Status> GlobalBuyEngine::process_token(records::TokenData token, BuyEngineHandles handles) {
  runtime::Result<strategy::BuySignal> signal = co_await meets_buy_criteria(token, *handles.trading_config, *handles.strategy_manager);
  if (!signal.ok()) co_return runtime::Status::failure(signal.error());
  if (!signal->should_buy) co_return runtime::Status{};
  const std::string short_mint = utils::short_address(token.mint);
  kLog.info("🎯 [BUY-APPROVED] Token {} passed ALL criteria! Proceeding with trade execution...", short_mint);

  const runtime::Result<database::TradeList> open = co_await database::read_all_open_trades(*handles.db_pool);
  // The limits cannot be judged without the list, so an unreadable one is an error here and not a
  // refusal.
  if (!open.ok()) co_return runtime::Status::failure(open.error());
  const std::optional<config::TradingConfiguration> config = co_await cached_or_engine_config(
      *handles.trading_config, {"Failed to load config from cache for risk check, using cached: ",
                                "DEADLOCK PREVENTED: Config fallback lock timeout"});
  if (!config) co_return runtime::Status{};
  const config::GlobalTradingConfig& global = config->global_config;
  if (!within_risk_limits(*open, global, token.mint, short_mint)) co_return runtime::Status{};
  // The limits above count open trades only, so a mint whose trade has closed passes them. This
  // check looks at its whole history and refuses it.
  if (global.buy_once_only) {
    const bool traded = co_await traded_before(*handles.db_pool, token.mint);
    if (traded) {
      kLog.warn("🔒 [BUY-BLOCKED] Token {}: Buy Once Only enabled - already traded this token before", short_mint);
      co_return runtime::Status{};
    }
  }
  const bool rug_passed = co_await passes_rug_gate(handles.db_pool, token.mint, short_mint);
  if (!rug_passed) co_return runtime::Status{};
  // As the last gate, it sends its front-end event only for tokens that every earlier gate let
  // through. The emitter may be null here.
  const bool balance_passed = co_await passes_balance_gate(handles.events.get(), token, global.buy_amount_sol);
  if (!balance_passed) co_return runtime::Status{};

  BuyInputs inputs;
  inputs.events = handles.events;
  inputs.strategy_candles = std::move(signal->candles);
  inputs.strategy_indicators = std::move(signal->indicators);
  // The token is moved only now, because the gates above still read its mint and symbol.
  inputs.token = std::move(token);
  inputs.db_pool = handles.db_pool;
  inputs.trading_config = handles.trading_config;
  inputs.price_bus = handles.price_bus;
  inputs.strategy_manager = handles.strategy_manager;
  const runtime::Status bought = co_await handles.buyer->execute_buy(std::move(inputs));
  co_return bought;
}

}  // namespace quorvel::trading
