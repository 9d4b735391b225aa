/*
 * Serves balance requests through one coroutine per manager, which owns the receiving end of a
 * channel, so a manager's requests are calculated one after another. A caller sends a message
 * carrying a one-shot sender and awaits the matching receiver. For a recalculation the coroutine
 * calculates, emits the events and only then replies. The emitter lives in the coroutine's frame
 * and arrives as a message too, so it takes effect at its place in the queue.
 */
#include "wallet/realtime_balance.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "wallet/balance_price_monitor.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::core::realtime_balance"};

using Kind = BalanceUpdate::Kind;

// The update's own event after "realtime-balance-update"; none for a sync or
// a manual refresh. Its failure is not reported.
void emit_update_event(const events::EventEmitter& events, const BalanceUpdate& update, const records::BalanceSnapshot& s) {
  // The subject and amount come from the update itself, the other figures from the snapshot
  // calculated after it, so the front end sees the state that includes the change.
  switch (update.kind) {
    case Kind::TradeOpened:
      (void)events.emit("balance-trade-opened", nlohmann::json{{"trade_id", update.subject},
                                                                {"available_sol", s.available_sol},
                                                                {"locked_sol", s.locked_sol}});
      break;
    case Kind::TradeClosed:
      (void)events.emit("balance-trade-closed", nlohmann::json{{"trade_id", update.subject},
                                                                {"realized_pnl_sol", update.amount},
                                                                {"available_sol", s.available_sol},
                                                                {"total_pnl_sol", s.total_pnl_sol}});
      break;
    case Kind::PriceChanged:
      (void)events.emit("balance-pnl-update", nlohmann::json{{"unrealized_pnl_sol", s.unrealized_pnl_sol},
                                                              {"total_pnl_sol", s.total_pnl_sol}});
      break;
    case Kind::BalanceSync:
    case Kind::ManualRefresh:
      break;
  }
}

// The general event goes out first, and its failure is only logged: the update's own event is
// still tried, and the caller still gets the snapshot.
void announce(const events::EventEmitter& events, const BalanceUpdate& update, const records::BalanceSnapshot& s) {
  const runtime::Status sent = events.emit(kRealtimeBalanceEvent, events::JsonText{s.to_json()});
  if (!sent.ok()) kLog.warn("Failed to emit balance update: {}", sent.error());
  emit_update_event(events, update, s);
  kLog.info("💰 [BALANCE-EVENT] {} - Available: {:.4f} SOL, Locked: {:.4f} SOL, P&L: {:.4f} SOL", s.update_reason,
            s.available_sol, s.locked_sol, s.total_pnl_sol);
}

// An empty `update` asks for a plain snapshot. The manager is held by reference, so it must stay
// alive until the request has been sent.
runtime::Task<runtime::Result<records::BalanceSnapshot>> ask(const RealtimeBalanceManager& manager,
                                           std::optional<BalanceUpdate> update) {
  auto [tx, rx] = runtime::OneShot<runtime::Result<records::BalanceSnapshot>>::make();
  const runtime::Status sent = update ? manager.send(balance_message::Recalculate{std::move(*update), std::move(tx)})
                             : manager.send(balance_message::GetSnapshot{std::move(tx)});
  if (!sent.ok()) co_return runtime::Result<records::BalanceSnapshot>::failure(kBalanceManagerUnavailable);
  // Two results are nested here: the outer one tells whether a reply arrived at all, the inner one
  // is the calculation's own snapshot or error and is passed on unchanged.
  runtime::Result<runtime::Result<records::BalanceSnapshot>> reply = co_await rx.recv();
  if (!reply.ok()) co_return runtime::Result<records::BalanceSnapshot>::failure(kBalanceOperationCancelled);
  co_return std::move(reply).value();
}

}  // namespace

std::shared_ptr<RealtimeBalanceManager> RealtimeBalanceManager::create(BalanceContext context) {
  auto [tx, rx] = Channel::make();
  // The manager gets a copy of the context, because the original is moved into the task below; the
  // order of these two steps matters.
  auto manager = std::make_shared<RealtimeBalanceManager>(context, std::move(tx));
  // The task holds the context, not a handle, so that it ends with the last
  // handle; the monitor holds a weak one for the same reason.
  runtime::spawn(run(std::move(context), std::move(rx)));
  runtime::spawn(balance_price_monitor_loop(manager));
  kLog.info("💰 [REALTIME-BALANCE] Manager initialized");
  return manager;
}

runtime::Status RealtimeBalanceManager::send(BalanceManagerMessage message) const {
  // The channel's own error text is replaced by the fixed one, so callers meet a single wording
  // whichever message they sent.
  const runtime::Status sent = tx_.send(std::move(message));
  return sent.ok() ? runtime::Status{} : runtime::Status::failure(kBalanceManagerUnavailable);
}

// Success means only that the request was queued. Recalculations already waiting ahead of it still
// run with the previous emitter, or with none.
runtime::Status RealtimeBalanceManager::set_app_handle(std::shared_ptr<const events::EventEmitter> events) const {
  return send(balance_message::SetAppHandle{std::move(events)});
}

// Context and receiver are taken by value, so they live in the coroutine's frame for as long as
// the loop runs. A message type added to the variant needs a branch of its own here; without one
// it would be taken from the queue and dropped.
runtime::Task<void> RealtimeBalanceManager::run(BalanceContext context, Channel::Receiver rx) {
  std::shared_ptr<const events::EventEmitter> events;
  for (;;) {
    std::optional<BalanceManagerMessage> message = co_await rx.recv();
    // Nothing received means that the channel has closed, which is the loop's only regular way
    // out.
    if (!message) co_return;
    if (auto* set = std::get_if<balance_message::SetAppHandle>(&*message)) {
      // A later emitter replaces the earlier one, and a null pointer turns events off, since the
      // recalculation branch tests it.
      events = std::move(set->events);
      kLog.info("💰 [REALTIME-BALANCE] App handle set for events");
    } else if (auto* get = std::get_if<balance_message::GetSnapshot>(&*message)) {
      runtime::Result<records::BalanceSnapshot> snapshot = co_await calculate_balance_snapshot(context, BalanceUpdate::manual_refresh());
      (void)get->reply.send(std::move(snapshot));
    } else if (auto* recalculate = std::get_if<balance_message::Recalculate>(&*message)) {
      runtime::Result<records::BalanceSnapshot> snapshot = co_await calculate_balance_snapshot(context, recalculate->update);
      // A failed calculation emits nothing, but its error still goes back in the reply. Emitting
      // comes before replying, so the events have been handed over by the time the caller gets its
      // answer.
      if (snapshot.ok() && events) announce(*events, recalculate->update, *snapshot);
      (void)recalculate->reply.send(std::move(snapshot));
    }
  }
}

runtime::Task<runtime::Result<records::BalanceSnapshot>> get_balance_snapshot(const RealtimeBalanceManager& manager) {
  return ask(manager, std::nullopt);
}

runtime::Task<runtime::Result<records::BalanceSnapshot>> recalculate_balance_snapshot(const RealtimeBalanceManager& manager,
                                                                    BalanceUpdate update) {
  return ask(manager, std::move(update));
}

runtime::Task<runtime::Result<records::BalanceSnapshot>> refresh_balance_snapshot(const RealtimeBalanceManager& manager,
                                                                double balance_sol) {
  // Nothing is stored by this function itself; the balance only travels along in the update.
  return recalculate_balance_snapshot(manager, BalanceUpdate::balance_sync(balance_sol));
}

}  // namespace quorvel::wallet
