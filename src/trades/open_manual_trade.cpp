#include "trades/open_manual_trade.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app_access/shared_access.hpp"
#include "config/trading_configuration.hpp"
#include "database/pool/database_pool.hpp"
#include "fees/trade_fee_estimate.hpp"
#include "log/log.hpp"
#include "runtime/mutex.hpp"
#include "solana/lamports.hpp"
#include "swap/jupiter_ultra/ultra_swap.hpp"
#include "trades/manual_real_buy.hpp"
#include "trades/manual_trade_announce.hpp"
#include "trades/manual_trade_record.hpp"
#include "trades/manual_trade_store.hpp"
#include "trading/buy/trade_opening.hpp"
#include "trading/sell/sell_engine_starting.hpp"
#include "utils/console_line.hpp"
#include "utils/plain_number.hpp"
#include "utils/text.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

using Answer = runtime::Result<nlohmann::json>;
using config::GlobalTradingConfig;

// A "closed" trade would be stored dead, a price of 0 gives an infinite
// effective price, and a negative amount would slip under the SOL at risk.
runtime::Status check_input(const records::TradeRecord& trade) {
  if (trade.status != "open") return runtime::Status::failure("Invalid trade status: " + trade.status);
  if (!std::isfinite(trade.amountSOL) || !(trade.amountSOL > 0.0)) {
    return runtime::Status::failure("Invalid trade amount: " + utils::plain_number(trade.amountSOL));
  }
  if (!std::isfinite(trade.buyPrice) || !(trade.buyPrice > 0.0)) {
    return runtime::Status::failure("Invalid buy price: " + utils::plain_number(trade.buyPrice));
  }
  return {};
}

void prefix_id(records::TradeRecord& trade, bool is_real_mode) {
  const std::string_view prefix = is_real_mode ? "real-" : "sim-";
  if (std::string_view(trade.id).starts_with(prefix)) return;
  trade.id = std::string(prefix) + trade.id;
  utils::print_console("🚨 [OPEN-MANUAL-TRADE-DEBUG] Changed trade ID to: {}", trade.id);
}

// The limits over every open and partial trade, both modes; an unreadable
// list skips them.
runtime::Status check_open_limits(const runtime::Result<database::TradeList>& open, const GlobalTradingConfig& config, double amount) {
  if (!open.ok()) return {};
  const std::uint64_t count = open->size();
  if (count >= config.max_concurrent_trades) {
    return runtime::Status::failure(fmt::format("Max concurrent trades reached ({}/{})", count, config.max_concurrent_trades));
  }
  double at_risk = 0.0;
  for (const records::TradeRecord& t : *open) at_risk += t.amountSOL;
  if (at_risk + amount > config.max_total_sol_at_risk) {
    return runtime::Status::failure(fmt::format("Max total SOL at risk exceeded ({} + {} > {})", utils::plain_number(at_risk),
                                       utils::plain_number(amount),
                                       utils::plain_number(config.max_total_sol_at_risk)));
  }
  return {};
}

// Checked before a swap, which cannot be undone once the insert refuses.
runtime::Status check_mint_limit(const runtime::Result<database::TradeList>& open, const std::string& mint, std::uint64_t limit) {
  if (!open.ok()) return {};
  std::uint64_t count = 0;
  for (const records::TradeRecord& t : *open) count += t.mint == mint ? 1 : 0;
  if (count >= limit) return runtime::Status::failure(fmt::format("Max trades per token reached ({}/{})", count, limit));
  return {};
}

std::string lamport_text(const nlohmann::json& estimate, const char* key) {
  const auto value = estimate.find(key);
  return value != estimate.end() && value->is_string() ? value->get<std::string>() : "0";
}

// The amount and its estimated fees held in the balance service.
struct FundsLock {
  std::shared_ptr<wallet::BalanceService> service;
  std::string lock_id;
  nlohmann::json estimate;
};

runtime::Task<runtime::Result<std::optional<FundsLock>>> lock_funds(const records::TradeRecord& trade, bool is_real_mode) {
  using Locked = runtime::Result<std::optional<FundsLock>>;
  std::shared_ptr<wallet::BalanceService> service = co_await app_access::get_balance_service_with_retry();
  if (!service) co_return std::optional<FundsLock>{};
  nlohmann::json estimate = fees::estimate_trade_fees(is_real_mode ? "REAL" : "SIM", trade.amountSOL);
  const auto fee = estimate.find("total_fee_sol");
  const double fees = fee != estimate.end() && fee->is_number() ? fee->get<double>() : 0.0;
  const runtime::Result<std::string> locked = co_await service->lock_funds(
      std::string(wallet::kDefaultWallet), std::to_string(solana::sol_to_lamports(trade.amountSOL + fees)), trade.id);
  if (!locked.ok()) co_return Locked::failure("Insufficient balance or balance lock failed: " + locked.error());
  co_return std::optional<FundsLock>{FundsLock{std::move(service), *locked, std::move(estimate)}};
}

runtime::Task<void> release(const std::optional<FundsLock>& lock) {
  if (lock) (void)co_await lock->service->release_lock(lock->lock_id);
}

// The fee record comes after the insert, so that a refused open leaves no
// rows; its failure does not undo the stored trade.
runtime::Task<void> record_fees(const std::optional<FundsLock>& lock, const records::TradeRecord& trade) {
  if (!lock) co_return;
  const nlohmann::json& estimate = lock->estimate;
  wallet::TradeApplication fees{trade.id,
                                         std::to_string(solana::sol_to_lamports(trade.amountSOL)),
                                         lamport_text(estimate, "exchange_fee_lamports"),
                                         lamport_text(estimate, "network_fee_lamports"),
                                         lamport_text(estimate, "slippage_lamports"),
                                         lamport_text(estimate, "total_fee_lamports")};
  const runtime::Status recorded = co_await lock->service->apply_trade(std::move(fees));
  if (recorded.ok()) co_return;
  kLog.warn("Failed to apply trade to balance: {}", recorded.error());
  co_await release(lock);
}

// Manual opens go one at a time from the id check until the trade holds
// its place in the database: two clicks must not both pass limits meant for
// one, nor both take the same id.
runtime::AsyncMutex<>& manual_opens() {
  static runtime::AsyncMutex<> opens;
  return opens;
}

// A simulated trade is stored at once; a real one is held as 'pending' under
// the limits, for the swap that follows. The configuration read again here
// is the one the swap runs under.
runtime::Task<runtime::Result<GlobalTradingConfig>> hold_trade(const database::DatabasePool& pool, records::TradeRecord& trade,
                                 const config::TradingConfiguration& config, bool is_real_mode,
                                 const runtime::Result<database::TradeList>& open) {
  prepare_manual_trade_record(trade, config, is_real_mode);
  const runtime::Result<config::TradingConfiguration> reread = co_await pool.load_trading_configuration();
  using Held = runtime::Result<GlobalTradingConfig>;
  if (!reread.ok()) co_return Held::failure(reread.error());
  const GlobalTradingConfig& current = reread->global_config;
  runtime::Status held;
  if (!is_real_mode) {
    kLog.info("🎭 [MANUAL-TRADE-SIM] SIMULATION MODE - No blockchain transaction");
    held = co_await hold_manual_trade(pool, trade, current.max_trades_per_token);
  } else {
    held = check_mint_limit(open, trade.mint, current.max_trades_per_token);
    records::TradeRecord pending = trade;
    pending.status = "pending";
    if (held.ok()) held = co_await hold_manual_trade(pool, pending, current.max_trades_per_token);
  }
  if (!held.ok()) co_return Held::failure(held.error());
  co_return current;
}

// The swap of a held real trade; its pending row goes when the swap fails,
// and is kept unsettled when the swap may still land.
// Answers the swap API's answer.
runtime::Task<Answer> buy_held_trade(const database::DatabasePool& pool, records::TradeRecord& trade,
                                     const std::string& execution_mode, bool skip_spread_check) {
  Answer bought = co_await execute_manual_real_buy(trade, pool, execution_mode, skip_spread_check);
  if (!bought.ok()) {
    if (const auto sent = swap::jupiter_ultra::unsettled_swap_signature(bought.error())) {
      co_await trading::keep_unsettled_trade(pool, trade.id, *sent);
    } else {
      co_await trading::release_pending_trade(pool, trade.id);
    }
    co_return bought;
  }
  const runtime::Status kept = co_await keep_bought_trade(pool, trade);
  if (!kept.ok()) co_return Answer::failure(kept.error());
  co_return bought;
}

// The open once its mode is known. Answers the swap API's answer of a real
// buy, null for a simulated one.
runtime::Task<Answer> open_in_mode(std::shared_ptr<database::DatabasePool> pool, records::TradeRecord trade,
                                   const config::TradingConfiguration& config, bool is_real_mode,
                                   bool skip_spread_check) {
  trade.mode = is_real_mode ? "real" : "simulation";
  kLog.info("✅ [OPEN-MANUAL-TRADE] Trade mode set to: {} (from config: {})", trade.mode,
            config.global_config.trading_mode);
  prefix_id(trade, is_real_mode);

  std::optional<runtime::MutexGuard<std::monostate>> one_at_a_time = co_await manual_opens().lock();
  // The client picks the id: a stored trade must not be overwritten or doubled.
  const runtime::Result<std::optional<records::TradeRecord>> stored = co_await pool->get_trade_by_id(trade.id);
  if (!stored.ok()) co_return Answer::failure(stored.error());
  if (stored->has_value()) co_return Answer::failure(fmt::format("Trade {} already exists", trade.id));

  const runtime::Result<database::TradeList> open = co_await pool->get_all_open_trades();
  const runtime::Status within = check_open_limits(open, config.global_config, trade.amountSOL);
  if (!within.ok()) co_return Answer::failure(within.error());

  // Held until the announcement has handed the engine over.
  const trading::SellEngineStarting starting(trade.id);
  runtime::Result<std::optional<FundsLock>> lock = co_await lock_funds(trade, is_real_mode);
  if (!lock.ok()) co_return Answer::failure(lock.error());
  const runtime::Result<GlobalTradingConfig> held = co_await hold_trade(*pool, trade, config, is_real_mode, open);
  one_at_a_time.reset();
  Answer opened = held.ok() ? Answer(nlohmann::json(nullptr)) : Answer::failure(held.error());
  if (held.ok() && is_real_mode) {
    opened = co_await buy_held_trade(*pool, trade, held->execution_mode, skip_spread_check);
  }
  if (!opened.ok()) {
    co_await release(*lock);
    co_return opened;
  }
  co_await record_fees(*lock, trade);
  co_await announce_manual_trade(pool, trade, is_real_mode);
  co_return opened;
}

}  // namespace

runtime::Task<Answer> open_manual_trade(records::TradeRecord trade) {
  utils::print_console("🚨 [OPEN-MANUAL-TRADE-DEBUG] Called with trade ID: {}, mode: {}", trade.id, trade.mode);
  const runtime::Status valid = check_input(trade);
  if (!valid.ok()) co_return Answer::failure(valid.error());
  std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Answer::failure("App not initialized");

  runtime::Result<config::TradingConfiguration> loaded = co_await pool->load_trading_configuration();
  const config::TradingConfiguration config =
      loaded.ok() ? std::move(loaded).value() : config::default_strategy_configs();
  const std::string& configured_mode = config.global_config.trading_mode;
  const bool is_real_mode = utils::equals_ignoring_ascii_case(configured_mode, "real");
  utils::print_console("🚨 [OPEN-MANUAL-TRADE-DEBUG] Config trading_mode: {}, is_real_mode: {}", configured_mode,
                       is_real_mode);
  const Answer opened = co_await open_in_mode(std::move(pool), std::move(trade), config, is_real_mode,
                                              /*skip_spread_check=*/true);
  if (!opened.ok()) co_return opened;
  co_return nlohmann::json(nullptr);
}

runtime::Task<Answer> open_routed_real_trade(std::shared_ptr<database::DatabasePool> pool, records::TradeRecord trade,
                                             config::TradingConfiguration config) {
  const runtime::Status valid = check_input(trade);
  if (!valid.ok()) co_return Answer::failure(valid.error());
  co_return co_await open_in_mode(std::move(pool), std::move(trade), config, /*is_real_mode=*/true,
                                      /*skip_spread_check=*/false);
}

}  // namespace quorvel::trades
