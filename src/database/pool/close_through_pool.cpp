/*
 * Closes trades by queuing a CloseTrade operation for the write worker and waiting a limited time
 * for its answer. One path reads the stored trade and trading config and works out the sale's
 * fees; the other takes finished figures from its caller. Both put the sending half of a one-shot
 * in the operation, then unpack the reply in layers: deadline, dropped channel, the worker's own
 * status. The two clears wait without a deadline and start a front-end refresh only after success.
 */
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "database/closing_figures.hpp"
#include "database/pool/after_write_events.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/sale_fees.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"

// Trade closes through the write worker, waited for with a deadline, and the
// pool's two clears with their front-end refresh.
namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database_pool"};

// Covers only the wait for the worker's reply, not the two reads close_trade makes first. Nothing
// takes the queued operation back when the time runs out, so the close may still be carried out
// after the caller was told of a timeout.
constexpr auto kCloseDeadline = std::chrono::seconds(10);
constexpr auto kCloseWithFeesDeadline = std::chrono::seconds(5);
constexpr const char* kWriteChannelClosed = "Database write channel is closed";
constexpr const char* kOperationTimeout = "Database operation timeout";

// Sends the close; a failure is the caller's error text.
runtime::Status send_close(DatabasePool::Sender& write_tx, op::CloseTrade close) {
  // Copied before the operation is moved into the channel, because the log line after a failed
  // send still needs it.
  const std::string trade_id = close.trade_id;
  // Checked first so that a closed channel gets its own text; it can still close between this
  // check and the send, so the send's result is tested as well.
  if (write_tx.is_closed()) {
    kLog.error("💥 Database write channel is closed! Cannot process close trade for: {}", trade_id);
    return runtime::Status::failure(kWriteChannelClosed);
  }
  if (const runtime::Status sent = DatabasePool::send_operation(write_tx, std::move(close)); !sent.ok()) {
    kLog.error("💥 Failed to send CloseTrade operation for {}: {}", trade_id, sent.error());
    return runtime::Status::failure(fmt::format("{}: {}", kPoolDisconnected, sent.error()));
  }
  return {};
}

}  // namespace

runtime::Task<runtime::Status> DatabasePool::close_trade(std::string trade_id, std::string reason, double sell_price,
                                                double change_pct, double pnl) const {
  // A failed read answers its own error, while a read that finds no row becomes "Trade not found".
  const runtime::Result<std::optional<records::TradeRecord>> stored = co_await get_trade_by_id(trade_id);
  if (!stored.ok()) co_return runtime::Status::failure(stored.error());
  if (!stored->has_value()) co_return runtime::Status::failure(fmt::format("Trade not found: {}", trade_id));
  // Refers into `stored`, which lives in the coroutine frame, so it stays valid across the awaits
  // below.
  const records::TradeRecord& trade = **stored;
  const runtime::Result<std::optional<config::GlobalTradingConfig>> config = co_await get_global_trading_config();
  if (!config.ok()) co_return runtime::Status::failure(config.error());

  const SaleFeeSettings settings = SaleFeeSettings::of(*config);
  // A partly sold trade sells only what it still holds.
  const SaleFees fees = is_partly_sold(trade.status, trade.total_sold_sol)
                            ? compute_held_sale_fees(trade.remaining_token_amount, pnl, sell_price, settings)
                            : compute_sale_fees(trade.amountSOL, trade.buyPrice, sell_price, settings);
  kLog.debug("🔄 Attempting to close trade: {} with reason: {}", trade_id, reason);
  kLog.debug("💰 Calculated fees - Total: {:.6f} SOL, Net P&L: {:.6f} SOL, Effective sell price: {:.9f}",
             fees.breakdown.total_fees_sol, fees.net_profit, fees.breakdown.effective_price);

  auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
  // The strings are copied because trade_id is logged after the send and reason also goes into the
  // follow-up. With 0.002 SOL of fees stored on the trade and 0.003 for this sale, total_fees_sol
  // becomes 0.005. The follow-up shares ownership of a pool copy, so it does not need this object
  // to outlive the call.
  op::CloseTrade close{.trade_id = trade_id,
                       .reason = reason,
                       .sell_fees_breakdown = fees.breakdown.to_json(),
                       .sell_response_raw = std::nullopt,
                       .sell_price = sell_price,
                       .change_pct = change_pct,
                       .pnl = pnl,
                       .effective_sell_price = fees.breakdown.effective_price,
                       // The buy's fees stay counted; the sale's are added once.
                       .total_fees_sol = trade.total_fees_sol + fees.breakdown.total_fees_sol,
                       .net_pnl = fees.net_profit,
                       .follow_up = CloseFollowUp{std::make_shared<const DatabasePool>(*this), trade.mint, reason,
                                                  sell_price},
                       .reply = Reply<void>(std::move(tx))};
  if (const runtime::Status sent = send_close(write_tx_, std::move(close)); !sent.ok()) co_return sent;
  kLog.debug("📤 CloseTrade operation sent to write worker for: {}", trade_id);

  // The outer Result fails at the deadline, the middle one when the reply sender is dropped
  // unanswered, and the inner Status is the worker's verdict. Each can be reached only through the
  // one before, which fixes the order of the tests.
  runtime::Result<runtime::Result<runtime::Status>> reply = co_await runtime::with_timeout(kCloseDeadline, rx.recv());
  if (!reply.ok()) {
    kLog.error("⏰ Timeout waiting for CloseTrade response for: {}", trade_id);
    co_return runtime::Status::failure(kOperationTimeout);
  }
  if (!reply->ok()) {
    kLog.error("💥 CloseTrade response channel was dropped for: {}", trade_id);
    co_return runtime::Status::failure("Database operation cancelled - worker may have stopped");
  }
  const runtime::Status closed = std::move(*reply).value();
  if (!closed.ok()) {
    kLog.error("❌ Failed to close trade {} in database: {}", trade_id, closed.error());
    co_return closed;
  }
  kLog.debug("✅ Trade {} closed successfully", trade_id);
  co_return runtime::Status{};
}

// Sends the caller's figures as they are, reading neither the trade nor the config. close_trade
// fills total_fees_sol with stored plus sale fees; nothing is added here, so the caller passes the
// whole total. No follow-up travels with this close.
runtime::Task<runtime::Status> DatabasePool::close_trade_with_fees(std::optional<std::string> sell_fees_breakdown,
                                                          std::optional<std::string> sell_response_raw,
                                                          std::string trade_id, std::string reason, double sell_price,
                                                          double change_pct, double pnl, double effective_sell_price,
                                                          double total_fees_sol, double net_pnl) const {
  kLog.debug("🔄 Attempting to close trade with fees: {} with reason: {}", trade_id, reason);
  kLog.debug("💰 Fees - Total: {:.9f} SOL, Net P&L: {:.9f} SOL, Effective sell price: {:.9f}", total_fees_sol,
             net_pnl, effective_sell_price);

  auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
  op::CloseTrade close{.trade_id = trade_id,
                       .reason = std::move(reason),
                       .sell_fees_breakdown = std::move(sell_fees_breakdown),
                       .sell_response_raw = std::move(sell_response_raw),
                       .sell_price = sell_price,
                       .change_pct = change_pct,
                       .pnl = pnl,
                       .effective_sell_price = effective_sell_price,
                       .total_fees_sol = total_fees_sol,
                       .net_pnl = net_pnl,
                       .follow_up = std::nullopt,
                       .reply = Reply<void>(std::move(tx))};
  if (const runtime::Status sent = send_close(write_tx_, std::move(close)); !sent.ok()) co_return sent;
  kLog.debug("📤 CloseTrade with fees operation sent to write worker for: {}", trade_id);

  runtime::Result<runtime::Result<runtime::Status>> reply = co_await runtime::with_timeout(kCloseWithFeesDeadline, rx.recv());
  if (!reply.ok()) {
    kLog.error("⏰ CloseTrade timeout for: {}", trade_id);
    co_return runtime::Status::failure(kOperationTimeout);
  }
  // Unlike close_trade, this answer carries the channel's own error text.
  if (!reply->ok()) {
    kLog.error("💥 CloseTrade response channel was dropped for: {}", trade_id);
    co_return runtime::Status::failure(fmt::format("Response channel error: {}", reply->error()));
  }
  const runtime::Status closed = std::move(*reply).value();
  if (!closed.ok()) {
    kLog.error("💥 Failed to close trade with fees {}: {}", trade_id, closed.error());
    co_return closed;
  }
  kLog.debug("✅ Trade closed successfully with fees: {}", trade_id);
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> DatabasePool::clear_trades() const {
  const runtime::Status cleared = co_await write<op::ClearTrades>();
  if (cleared.ok()) {
    // Runs as its own task so the caller need not wait for the refresh; without an emitter the
    // refresh is skipped and the clear still succeeds.
    if (auto events = events::get_event_emitter()) runtime::spawn(emit_trades_update_after_clear_trades(std::move(events)));
  }
  co_return cleared;
}

runtime::Task<runtime::Status> DatabasePool::clear_all_data() const {
  // Calls ask directly because write() would answer a dropped reply with the plain cancelled text.
  const runtime::Status cleared = co_await ask<op::ClearAllData>(write_tx_, {kPoolDisconnected, "ClearAllData response dropped"});
  if (cleared.ok()) {
    if (auto events = events::get_event_emitter()) {
      runtime::spawn(emit_trades_update_after_clear_all_data(std::move(events)));
    }
  }
  co_return cleared;
}

}  // namespace quorvel::database
