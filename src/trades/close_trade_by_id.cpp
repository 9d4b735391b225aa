/*
 * Closes one open or partial trade by hand, from its id to the events that tell the front end. One
 * coroutine claims the id, reads the row, settles one price, sells a real trade's tokens, closes
 * the row, then records the fees and announces the close. An error up to the row's close ends the
 * command; an error status after it does not change the answer. The sale has to come before the
 * row's close, so that a failed sale does not leave a closed trade with its tokens unsold.
 */
#include "trades/close_trade_by_id.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "database/trade_status.hpp"
#include "events/event_emitter.hpp"
#include "events/events_manual_close.hpp"
#include "events/events_trades.hpp"
#include "fees/trade_fee_estimate.hpp"
#include "log/log.hpp"
#include "records/held_tokens.hpp"
#include "runtime/synced_clock.hpp"
#include "solana/lamports.hpp"
#include "swap/close_claim.hpp"
#include "trades/close_price.hpp"
#include "trades/close_sale.hpp"
#include "trades/close_snapshot.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr std::string_view kTag = "CLOSE-TRADE-BY-ID";

// The share of the bought tokens a partial trade still holds; the steps'
// sales were credited when they were made.
double held_share(const records::TradeRecord& trade) {
  // Written as !(x > 0.0) so that a NaN amount also takes the full share instead of reaching the
  // division.
  if (trade.status != "partial" || !(trade.original_token_amount > 0.0)) return 1.0;
  // Holding 250 of 1000 bought tokens gives 0.25; the clamp keeps a held amount above the original
  // from counting as more than the whole.
  return std::clamp(held_token_amount(trade) / trade.original_token_amount, 0.0, 1.0);
}

// The sale's proceeds after its estimated fees, as the balance service's fee
// log records them. The tokens still held are valued at the close price;
// without a buy price they have no value.
runtime::Task<void> record_sale_fees(const records::TradeRecord& trade, double price) {
  const auto service = co_await app_access::get_balance_service_with_retry();
  // The row is already closed by now, so a missing service costs only the fee record, not the
  // close.
  if (!service) {
    kLog.warn("Balance service not available - skipping balance credit");
    co_return;
  }
  // Bought for 0.5 SOL at 0.001 and closed at 0.002 with a share of 0.4 still held: 0.002 / 0.001
  // * 0.5 * 0.4 = 0.4 SOL.
  double gross = price / trade.buyPrice * trade.amountSOL * held_share(trade);
  // A buy price of 0 makes the division infinite or NaN, which must not reach the fee estimate.
  if (!std::isfinite(gross)) gross = 0.0;
  const nlohmann::json estimate = fees::estimate_trade_fees("SIM", gross);
  const double net = gross - estimate.at("total_fee_sol").get<double>();
  const auto lamports = [&](const char* key) { return estimate.at(key).get<std::string>(); };
  wallet::TradeApplication record{trade.id,
                                           std::to_string(solana::sol_to_lamports(net)),
                                           lamports("exchange_fee_lamports"),
                                           lamports("network_fee_lamports"),
                                           lamports("slippage_lamports"),
                                           lamports("total_fee_lamports")};
  const runtime::Status recorded = co_await service->apply_trade(std::move(record));
  if (!recorded.ok()) {
    kLog.warn("Failed to credit sell proceeds to balance: {}", recorded.error());
  } else {
    kLog.info("Balance credited: {:.4f} SOL (PnL: {:.4f})", net, net - trade.amountSOL);
  }
}

// Reads the row again after the close, so that the event carries what the database now holds; when
// that read fails, the state change and refresh events still go out.
runtime::Task<void> announce_close(const events::EventEmitter& events, const database::DatabasePool& pool,
                                   const std::string& id) {
  const runtime::Result<std::optional<records::TradeRecord>> closed = co_await pool.get_trade_by_id(id);
  if (closed.ok() && closed->has_value()) {
    kLog.info("📤 [CLOSE-TRADE-BY-ID] Emitting closed trade event for: {}", id);
    (void)co_await emit_closed_trade(events, **closed);
  } else {
    kLog.warn("⚠️ [CLOSE-TRADE-BY-ID] Failed to get closed trade for event emission: {}", id);
  }
  (void)co_await emit_trade_state_changed(events, id, "unknown", "open", "closed", std::nullopt);
  (void)co_await emit_trade_closure_update(events);
  (void)events.emit("force-refresh-trades",
                    nlohmann::json{{"action", "manual_close"}, {"timestamp", runtime::synced_now_ms()}, {"trade_id", id}});
  kLog.info("✅ [CLOSE-TRADE-BY-ID] All closure events emitted for trade: {}", id);
}

}  // namespace

runtime::Task<runtime::Result<std::uint64_t>> close_trade_by_id(std::string id, std::optional<double> sell_price,
                                                       std::optional<double> sell_price_legacy,
                                                       std::int64_t timestamp) {
  using Answer = runtime::Result<std::uint64_t>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Answer::failure("App not initialized");
  const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter();
  // Taken before the row is read and kept in the coroutine's frame until it ends, so the status
  // check, the sale and the close happen under one claim.
  runtime::Result<swap::CloseClaim> claim = swap::CloseClaim::acquire({id});
  if (!claim.ok()) co_return Answer::failure(claim.error());

  const runtime::Result<std::optional<records::TradeRecord>> stored = co_await read_trade_to_close(pool, id, kTag);
  if (!stored.ok()) co_return Answer::failure(stored.error());
  if (!stored->has_value()) co_return Answer::failure("Trade not found");
  const records::TradeRecord& trade = **stored;
  if (!database::is_open_status(trade.status)) {
    co_return Answer::failure(database::not_open_error(id, trade.status).message);
  }
  const runtime::Result<double> price =
      co_await settle_close_price(*pool, trade.mint, sell_price, sell_price_legacy, "trade " + id);
  if (!price.ok()) co_return Answer::failure(price.error());

  kLog.info("Manual trade closure initiated - ID: {}, Mode: {}, Price: {:.9f}", id, trade.mode, *price);
  // Both flags are settled before the row changes; either one being true lets the close below be
  // checked for another writer's.
  const bool engine_sold = sold_by_its_engine(trade, kTag);
  const bool selling = needs_real_sale(trade);
  if (trade.mode != "real") {
    kLog.info("🎭 [CLOSE-TRADE-BY-ID] SIMULATION MODE - No real sell execution for trade {}", id);
  } else {
    kLog.info("🚀 [CLOSE-TRADE-BY-ID] REAL MODE - Executing sell through PumpAPI for trade {}", id);
    if (selling) {
      const runtime::Status possible = co_await check_real_sale_possible(*pool, kTag);
      if (!possible.ok()) co_return Answer::failure(possible.error());
      // The same settled price goes to the sale, the row and the fee record. A failure leaves here
      // before the row is closed.
      const runtime::Status sold = co_await sell_before_close(pool, trade, *price, kTag);
      if (!sold.ok()) co_return Answer::failure(sold.error());
    }
  }

  Answer closed = co_await pool->close_trade_by_id(id, *price, timestamp);
  // The other writer's close credited the sale already.
  const bool closed_elsewhere = (selling || engine_sold) && sold_then_closed_elsewhere(closed, id, kTag);
  // The trade is closed as the caller asked, so the answer becomes one row instead of an error.
  if (closed_elsewhere) closed = std::uint64_t{1};
  if (!closed.ok()) co_return closed;
  // Run once for the closed row and again after the fee record, so that the last snapshot is taken
  // with both in place.
  co_await recalculate_snapshot_after_close(kTag);
  if (!closed_elsewhere) co_await record_sale_fees(trade, *price);
  co_await recalculate_snapshot_after_close(kTag);
  if (events) co_await announce_close(*events, *pool, id);
  co_return closed;
}

}  // namespace quorvel::trades
