/*
 * Turns a bought trade into a stored one that a sell engine follows. open_bought_trade stores the
 * record and passes the stored id to follow_stored_trade, which tells the front end and the
 * balance manager and starts the engine. The other functions settle the pending row of a real buy:
 * it is deleted when no swap happened, finalized when the swap landed, and marked unsettled when
 * the outcome is unknown or the final write keeps failing. Trouble with the balance refresh or the
 * announcements never changes the answered status.
 */
#include "trading/buy/trade_opening.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "events/events_stats.hpp"
#include "events/events_trades.hpp"
#include "events/events_values.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "trading/sell/sell_engine_registry.hpp"
#include "utils/console_line.hpp"
#include "wallet/balance_integration.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

using nlohmann::json;

// Each store is checked against this constant, not against the configured max_trades_per_token
// that process_token looks at earlier.
constexpr std::uint64_t kTradesPerToken = 1;
constexpr auto kRegistryLockLimit = std::chrono::milliseconds(200);

// The wallet's balance from the chain right after a real buy, for the front end.
runtime::Task<void> refresh_balance_after_buy(const events::EventEmitter* events) {
  utils::print_console_line("🔄 [BUY-ENGINE-REAL] FORCING RPC BALANCE REFRESH after buy");
  const std::optional<std::string> public_key = wallet::get_cached_public_key();
  if (!public_key) co_return;
  const runtime::Result<json> balance = co_await wallet::fetch_sol_balance_rpc(*public_key);
  if (!balance.ok()) {
    kLog.warn("⚠️ [BUY-ENGINE-REAL] Failed to refresh RPC balance: {}", balance.error());
    co_return;
  }
  const auto sol = balance->find("sol_balance");
  // find answers end() for a missing key and for JSON that is not an object, and get<double>
  // throws on a value that is not a number, so both cases leave first.
  if (sol == balance->end() || !sol->is_number()) co_return;
  const double sol_balance = sol->get<double>();
  utils::print_console("✅ [BUY-ENGINE-REAL] RPC Balance refreshed: {:.9f} SOL", sol_balance);
  if (events == nullptr) co_return;
  (void)events::emit_payload(*events, "balance-updated",
                              json{{"balance_sol", sol_balance},
                                   {"mode", "real"},
                                   {"sol", sol_balance},
                                   {"source", "rpc_after_buy"},
                                   {"timestamp", runtime::synced_now_ms()}});
}

// {"timestamp", "trade"}, the record in its own key order.
void announce_assembled_trade(const events::EventEmitter* events, const records::TradeRecord& assembled,
                              const std::string& stored_id) {
  if (events == nullptr) return;
  // The object is written by hand around the record: to_json has to append to the text, and the
  // closing brace follows it, giving {"timestamp":1700000000000,"trade":{...}}.
  std::string payload = "{\"timestamp\":" + std::to_string(runtime::synced_now_ms()) + ",\"trade\":";
  assembled.to_json(payload);
  payload += '}';
  (void)events->emit("new-trade", events::JsonText{std::move(payload)});
  kLog.debug("✅ [NEW-TRADE] Emitted new trade event for trade {}", stored_id);
}

// Without a trading system the handle goes when the buy ends, which stops
// the engine.
runtime::Task<void> register_engine(const std::string& trade_id, SellEngineHandle handle) {
  const Registration registered = co_await register_or_defer(kRegistryLockLimit, trade_id, std::move(handle));
  // A deferred registration is only logged, because the trade is already stored and its engine
  // created.
  if (registered == Registration::Deferred) {
    kLog.warn("Timeout accessing trading system - sell engine handle not registered for trade {}", trade_id);
  }
}

// The trade as stored, through the application's own handle.
runtime::Task<void> announce_stored_trade(const database::DatabasePool& pool, const std::string& trade_id) {
  const std::shared_ptr<const events::EventEmitter> app = events::get_event_emitter();
  if (!app) {
    kLog.warn("[TRADE CREATED] No app handle available to emit new trade event");
    co_return;
  }
  const runtime::Result<std::optional<records::TradeRecord>> stored = co_await pool.get_trade_by_id(trade_id);
  // The read can fail, or succeed without finding a row. Both are ruled out here because the
  // double dereference below needs a result and a record in it.
  if (!stored.ok() || !stored->has_value()) {
    kLog.warn("Failed to get trade record for new trade event");
    co_return;
  }
  events::emit_new_trade(*app, **stored);
  const runtime::Status stats = co_await events::emit_trades_stats_update(*app);
  if (!stats.ok()) kLog.warn("Failed to emit new trade event: {}", stats.error());
}

}  // namespace

runtime::Task<runtime::Result<std::string>> store_trade_within_limits(const BuyInputs& inputs,
                                                            const records::TradeRecord& trade) {
  co_return co_await inputs.db_pool->insert_trade_with_limit_check(trade, kTradesPerToken);
}

runtime::Task<void> release_pending_trade(const database::DatabasePool& pool, const std::string& trade_id) {
  const runtime::Result<std::uint64_t> deleted = co_await pool.delete_trade(trade_id);
  if (!deleted.ok()) kLog.warn("Failed to remove pending trade {}: {}", trade_id, deleted.error());
}

runtime::Task<void> keep_unsettled_trade(const database::DatabasePool& pool, const std::string& trade_id,
                                         const std::string& signature) {
  const runtime::Result<std::uint64_t> kept = co_await pool.mark_trade_unsettled(trade_id, signature);
  if (!kept.ok()) {
    // The signature goes into the log because the row could not be given it.
    kLog.error("❌ [BUY-ENGINE-REAL] Trade {} of swap {} could not be marked unsettled: {}", trade_id, signature,
               kept.error());
    co_return;
  }
  kLog.warn("⏳ [BUY-ENGINE-REAL] Trade {} unsettled: swap {} sent, outcome unknown - settled from the chain",
            trade_id, signature);
}

runtime::Task<runtime::Status> finalize_landed_trade(const database::DatabasePool& pool, const records::TradeRecord& trade) {
  // Holds the status of the latest try. The loop runs at least once, so after it this is always a
  // failure.
  runtime::Status stored;
  for (int attempt = 1; attempt <= kFinalizeAttempts; ++attempt) {
    stored = co_await pool.finalize_pending_trade(trade);
    // The first write that succeeds ends the tries; a failed one is repeated at once, without a
    // pause.
    if (stored.ok()) co_return stored;
    kLog.warn("⚠️ [BUY-ENGINE-REAL] Saving landed trade {} failed (attempt {}/{}): {}", trade.id, attempt,
              kFinalizeAttempts, stored.error());
  }
  const runtime::Result<std::uint64_t> kept = co_await pool.mark_trade_unsettled(trade.id, trade.signature);
  if (!kept.ok()) kLog.error("❌ [BUY-ENGINE-REAL] Trade {} could not be marked unsettled: {}", trade.id, kept.error());
  // The write error is answered even when the marking worked, so the caller is not told that the
  // trade was opened.
  co_return stored;
}

runtime::Task<runtime::Status> open_bought_trade(const BuyInputs& inputs, const records::TradeRecord& assembled,
                                        const records::TradeRecord& working) {
  const runtime::Result<std::string> stored = co_await store_trade_within_limits(inputs, working);
  // A refused store ends here, before any event is sent or any engine is created.
  if (!stored.ok()) co_return runtime::Status::failure(stored.error());
  // The id answered by the store is used from here on. It lives in this frame, which the await
  // keeps alive while the callee borrows it.
  co_return co_await follow_stored_trade(inputs, assembled, working.mode, *stored);
}

runtime::Task<runtime::Status> follow_stored_trade(const BuyInputs& inputs, const records::TradeRecord& assembled,
                                          const std::string& mode, const std::string& trade_id) {
  utils::print_console("\n✅ [BUY] Trade created: {}", trade_id);
  utils::print_console_line("   Database: Trade record inserted");
  utils::print_console("   Mode: {}", mode);

  if (mode == "real") co_await refresh_balance_after_buy(inputs.events.get());
  // This first announcement goes out before the engine exists, from the record as assembled. The
  // second one, at the end, reads the row back and is sent only once the engine has started.
  announce_assembled_trade(inputs.events.get(), assembled, trade_id);
  co_await wallet::on_trade_created_balance_hook(trade_id, assembled.amountSOL);

  runtime::Result<SellEngineHandle> engine = co_await IndividualSellEngine::create(
      inputs.events, trade_id, inputs.db_pool, inputs.price_bus, inputs.strategy_manager);
  // A failure at this point leaves the stored trade and the events already sent in place; only the
  // registration and the second announcement are skipped.
  if (!engine.ok()) co_return runtime::Status::failure(engine.error());
  // The handle is moved out of the result, so `engine` must not be used after this.
  co_await register_engine(trade_id, std::move(engine).value());

  co_await announce_stored_trade(*inputs.db_pool, trade_id);
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
