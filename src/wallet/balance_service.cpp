/*
 * Serialises work on the balance ledger through one task fed by a channel. A handle call packs its
 * arguments and a one-shot reply sender into a request, sends it before returning, and gives back
 * a task that waits for the answer. The service task takes one request at a time, runs its
 * database job on the write connection and replies. Copied handles share one sender and the purge
 * loop refers to it weakly, so dropping the last handle shuts both down. The tables must exist
 * before either task starts.
 */
#include "wallet/balance_service.hpp"

#include <map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/interval.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::wallet {
namespace {

using database::Database;
using database::DatabasePool;

const logging::Logger kLog{"quorvel_v2_lib::balance_service"};

template <class T>
using Answer = typename runtime::OneShot<runtime::Result<T>>::Receiver;

// The two result layers fail for different reasons: the outer one when the reply sender went away
// without an answer, the inner one when the service itself refused. The inner one passes through
// unchanged. A request that never entered the channel is settled first, without waiting on the
// receiver.
template <class T>
runtime::Task<runtime::Result<T>> await_answer(bool sent, Answer<T> answer) {
  if (!sent) co_return runtime::Result<T>::failure(kServiceUnavailable);
  runtime::Result<runtime::Result<T>> reply = co_await answer.recv();
  if (!reply.ok()) co_return runtime::Result<T>::failure(kOperationCancelled);
  co_return std::move(reply).value();
}

// Turns the empty value of a reply into a plain status. Its argument comes from `ask`, so the
// request is already sent before this coroutine first runs.
runtime::Task<runtime::Status> as_status(runtime::Task<runtime::Result<std::monostate>> answer) {
  const runtime::Result<std::monostate> outcome = co_await std::move(answer);
  if (!outcome.ok()) co_return runtime::Status::failure(outcome.error());
  co_return runtime::Status{};
}

// The opposite of `as_status`, for use inside write jobs: the ledger functions return a status,
// while a reply needs a value type, here std::monostate.
runtime::Result<std::monostate> done(const runtime::Status& status) {
  if (!status.ok()) return runtime::Error{status.error()};
  return std::monostate{};
}

// Runs `work(Database&)` as one job on the write worker's connection. Not a
// coroutine, so no coroutine frame holds the closure.
template <class T, class F>
runtime::Task<runtime::Result<T>> on_writer(const DatabasePool& pool, F work) {
  return pool.with_connection<T>(pool.write_tx(), database::kPlainTexts, std::move(work));
}

// The clock is read inside the job, so the time passed on is the one at which the job runs,
// however long it waited for the write connection. The other jobs here that need a time do the
// same.
runtime::Task<runtime::Result<records::WalletBalance>> read_balance(const DatabasePool& pool, std::string wallet_id) {
  return on_writer<records::WalletBalance>(pool, [wallet_id = std::move(wallet_id)](Database& db) {
    return get_or_init_wallet_balance(db, wallet_id, runtime::synced_now_ms());
  });
}

runtime::Task<runtime::Result<std::monostate>> store_simulation_balance(const DatabasePool& pool, std::string wallet_id,
                                                               std::string initial_lamports) {
  return on_writer<std::monostate>(
      pool, [wallet_id = std::move(wallet_id), initial = std::move(initial_lamports)](Database& db) {
        return done(init_simulation_balance(db, wallet_id, initial, runtime::synced_now_ms()));
      });
}

runtime::Task<runtime::Result<BalanceLock>> take_lock(const DatabasePool& pool, request::LockFunds& r) {
  return on_writer<BalanceLock>(pool, [wallet_id = std::move(r.wallet_id), amount = std::move(r.amount_lamports),
                                       trade_id = std::move(r.trade_id)](Database& db) {
    return lock_funds(db, wallet_id, amount, trade_id, runtime::synced_now_ms());
  });
}

runtime::Task<runtime::Result<std::monostate>> give_lock_back(const DatabasePool& pool, BalanceLock lock) {
  return on_writer<std::monostate>(pool, [lock = std::move(lock)](Database& db) {
    return done(release_lock(db, lock, runtime::synced_now_ms()));
  });
}

runtime::Task<runtime::Result<std::monostate>> write_fees(const DatabasePool& pool, TradeApplication trade) {
  return on_writer<std::monostate>(pool, [trade = std::move(trade)](Database& db) {
    return done(record_trade_fees(db, trade, runtime::synced_now_ms()));
  });
}

runtime::Task<runtime::Result<records::BalanceStats>> sum_fees(const DatabasePool& pool, std::string wallet_id) {
  return on_writer<records::BalanceStats>(pool,
                                       [wallet_id = std::move(wallet_id)](Database& db) { return fee_stats(db, wallet_id); });
}

runtime::Task<runtime::Result<bool>> reconcile(const DatabasePool& pool, request::ReconcileWithRpc& r) {
  return on_writer<bool>(pool, [wallet_id = std::move(r.wallet_id), chain = std::move(r.rpc_balance_lamports)](
                                   Database& db) { return reconcile_with_rpc(db, wallet_id, chain, runtime::synced_now_ms()); });
}

runtime::Task<runtime::Result<std::vector<std::string>>> purge(const DatabasePool& pool) {
  return on_writer<std::vector<std::string>>(
      pool, [](Database& db) { return purge_expired_locks(db, runtime::synced_now_ms()); });
}

runtime::Task<runtime::Status> make_tables(const DatabasePool& pool) {
  return pool.with_connection<void>(pool.write_tx(), database::kPlainTexts,
                                    [](Database& db) { return create_balance_tables(db); });
}

// The state of the service task, owned by it alone.
class Ledger {
 public:
  Ledger(DatabasePool pool, AppHandleSlot slot) : pool_(std::move(pool)), slot_(std::move(slot)) {}

  runtime::Task<void> handle(request::GetBalance r) {
    runtime::Result<records::WalletBalance> balance = co_await read_balance(pool_, std::move(r.wallet_id));
    (void)r.reply.send(std::move(balance));
  }

  runtime::Task<void> handle(request::InitSimulationBalance r) {
    const std::string wallet_id = r.wallet_id;
    runtime::Result<std::monostate> stored = co_await store_simulation_balance(pool_, std::move(r.wallet_id),
                                                                      std::move(r.initial_lamports));
    // The event step comes before the reply, so it is over by the time the caller has its answer.
    // A failed write sends no event.
    if (stored.ok()) co_await notify(wallet_id);
    (void)r.reply.send(std::move(stored));
  }

  runtime::Task<void> handle(request::LockFunds r) {
    runtime::Result<BalanceLock> lock = co_await take_lock(pool_, r);
    if (!lock.ok()) {
      (void)r.reply.send(runtime::Result<std::string>::failure(lock.error()));
      co_return;
    }
    // The id is copied because the lock is moved into the map on the next line. Refused locks have
    // returned above, so the map gets only locks the database granted.
    std::string lock_id = lock->lock_id;
    active_locks_.insert_or_assign(lock_id, std::move(lock).value());
    (void)r.reply.send(std::move(lock_id));
  }

  runtime::Task<void> handle(request::ReleaseLock r) {
    const auto held = active_locks_.find(r.lock_id);
    if (held == active_locks_.end()) {
      (void)r.reply.send(std::monostate{});
      co_return;
    }
    // The iterator outlives the await because no other request runs meanwhile. The entry goes only
    // after the database has released the lock: on failure it stays, and a call with the same id
    // tries again.
    runtime::Result<std::monostate> released = co_await give_lock_back(pool_, held->second);
    if (released.ok()) active_locks_.erase(r.lock_id);
    (void)r.reply.send(std::move(released));
  }

  runtime::Task<void> handle(request::ApplyTrade r) {
    runtime::Result<std::monostate> written = co_await write_fees(pool_, std::move(r.trade));
    if (written.ok()) co_await notify(std::string(kDefaultWallet));
    (void)r.reply.send(std::move(written));
  }

  runtime::Task<void> handle(request::GetStats r) {
    runtime::Result<records::BalanceStats> stats = co_await sum_fees(pool_, std::move(r.wallet_id));
    (void)r.reply.send(std::move(stats));
  }

  runtime::Task<void> handle(request::ReconcileWithRpc r) {
    runtime::Result<bool> replaced = co_await reconcile(pool_, r);
    (void)r.reply.send(std::move(replaced));
  }

  runtime::Task<void> handle(request::PurgeExpiredLocks r) {
    runtime::Result<std::vector<std::string>> released = co_await purge(pool_);
    if (!released.ok()) {
      (void)r.reply.send(runtime::Result<std::size_t>::failure(released.error()));
      co_return;
    }
    // The ids come from the database, so some may belong to locks this run never took; erasing an
    // absent key does nothing, yet they count in the reply. With one expired lock from this run
    // and one from before a restart, the reply is 2 and one entry leaves the map.
    for (const std::string& lock_id : *released) active_locks_.erase(lock_id);
    (void)r.reply.send(released->size());
  }

 private:
  // The slot is read at every call, so a handle put in later is picked up. A failed emit is logged
  // and goes no further, since the ledger write it reports has already been made.
  runtime::Task<void> notify(std::string wallet_id) {
    auto handle = co_await slot_->read();
    if (!*handle) co_return;
    const nlohmann::json payload = {{"wallet_id", std::move(wallet_id)}, {"timestamp", runtime::synced_now_ms()}};
    if (runtime::Status sent = (*handle)->emit(kBalanceUpdatedEvent, payload); !sent.ok()) {
      kLog.warn("Failed to emit balance update event: {}", sent.error());
    }
  }

  DatabasePool pool_;
  AppHandleSlot slot_;
  // Locks taken in this run; a lock from before a restart is released only
  // by the purge.
  std::map<std::string, BalanceLock> active_locks_;
};

// Awaiting each handler before the next receive keeps the requests in order and lets
// `active_locks_` go without a mutex. A slow job therefore delays the requests behind it.
runtime::Task<void> run_service(BalanceService::Channel::Receiver requests, Ledger ledger) {
  while (true) {
    std::optional<BalanceRequest> next = co_await requests.recv();
    if (!next) break;
    co_await std::visit([&ledger](auto& r) { return ledger.handle(std::move(r)); }, *next);
  }
}

}  // namespace

AppHandleSlot make_app_handle_slot(std::optional<shell::AppHandle> handle) {
  return std::make_shared<runtime::AsyncRwLock<std::optional<shell::AppHandle>>>(std::move(handle));
}

BalanceService::BalanceService(Channel::Sender tx) : tx_(std::make_shared<Channel::Sender>(std::move(tx))) {}

runtime::Task<runtime::Result<std::shared_ptr<BalanceService>>> BalanceService::create(const DatabasePool& pool,
                                                                              AppHandleSlot slot) {
  const runtime::Status created = co_await make_tables(pool);
  if (!created.ok()) {
    kLog.error("Failed to initialize balance tables: {}", created.error());
    co_return runtime::Result<std::shared_ptr<BalanceService>>::failure(created.error());
  }
  auto [tx, rx] = Channel::make();
  // Plain `new`, because this constructor is private and std::make_shared could not call it.
  auto service = std::shared_ptr<BalanceService>(new BalanceService(std::make_shared<Channel::Sender>(std::move(tx))));
  runtime::spawn(run_service(std::move(rx), Ledger(pool, std::move(slot))));
  runtime::spawn(purge_expired_balance_locks_loop(service->tx_));
  co_return service;
}

// Not a coroutine: the send happens during the call, and only the wait for the answer is deferred.
// Fields must come in the order the request struct declares them, since the braces fill it by
// position with the reply last. `lock_funds` passes three strings, and the compiler would not
// notice two of them swapped.
template <class T, class Request, class... Fields>
runtime::Task<runtime::Result<T>> BalanceService::ask(Fields... fields) const {
  auto [reply, answer] = runtime::OneShot<runtime::Result<T>>::make();
  const runtime::Status sent = tx_->send(BalanceRequest{Request{std::move(fields)..., std::move(reply)}});
  return await_answer<T>(sent.ok(), std::move(answer));
}

runtime::Task<runtime::Result<records::WalletBalance>> BalanceService::get_balance(std::string wallet_id) const {
  return ask<records::WalletBalance, request::GetBalance>(std::move(wallet_id));
}

runtime::Task<runtime::Status> BalanceService::init_simulation_balance(std::string wallet_id,
                                                              std::string initial_lamports) const {
  return as_status(ask<std::monostate, request::InitSimulationBalance>(std::move(wallet_id), std::move(initial_lamports)));
}

runtime::Task<runtime::Result<std::string>> BalanceService::lock_funds(std::string wallet_id, std::string amount_lamports,
                                                              std::string trade_id) const {
  return ask<std::string, request::LockFunds>(std::move(wallet_id), std::move(amount_lamports), std::move(trade_id));
}

runtime::Task<runtime::Status> BalanceService::release_lock(std::string lock_id) const {
  return as_status(ask<std::monostate, request::ReleaseLock>(std::move(lock_id)));
}

runtime::Task<runtime::Status> BalanceService::apply_trade(TradeApplication trade) const {
  return as_status(ask<std::monostate, request::ApplyTrade>(std::move(trade)));
}

runtime::Task<runtime::Result<records::BalanceStats>> BalanceService::get_stats(std::string wallet_id) const {
  return ask<records::BalanceStats, request::GetStats>(std::move(wallet_id));
}

runtime::Task<runtime::Result<bool>> BalanceService::reconcile_with_rpc(std::string wallet_id,
                                                               std::string rpc_balance_lamports) const {
  return ask<bool, request::ReconcileWithRpc>(std::move(wallet_id), std::move(rpc_balance_lamports));
}

runtime::Task<runtime::Result<std::size_t>> BalanceService::purge_expired_locks() const {
  return ask<std::size_t, request::PurgeExpiredLocks>();
}

runtime::Task<void> purge_expired_balance_locks_loop(std::weak_ptr<BalanceService::Channel::Sender> service) {
  runtime::Interval interval(kPurgePeriod, runtime::MissedTicks::Skip);
  while (true) {
    co_await interval.tick();
    // The strong reference is taken for this pass alone; held while waiting for a tick, it would
    // keep the channel open and the service task running for ever.
    std::shared_ptr<BalanceService::Channel::Sender> alive = service.lock();
    if (!alive) break;
    // The temporary handle takes over `alive` and dies at the end of this statement, once the
    // request is sent. The loop then awaits the reply without holding a sender, so it does not
    // prolong the service's life.
    runtime::Task<runtime::Result<std::size_t>> purged = BalanceService(std::move(alive)).purge_expired_locks();
    // Its outcome reaches nobody: a failed pass is tried again at the next tick.
    (void)co_await std::move(purged);
  }
}

}  // namespace quorvel::wallet
