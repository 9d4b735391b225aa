// The wallet: the encrypted key, the balances and the cache of the unlocked wallet.

#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "records/balance_records.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"
#include "shell/app_handle.hpp"
#include "wallet/ledger.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::wallet {

inline constexpr const char* kServiceUnavailable = "Balance service unavailable";
inline constexpr const char* kOperationCancelled = "Operation cancelled";
inline constexpr const char* kBalanceUpdatedEvent = "balance-updated";
inline constexpr auto kPurgePeriod = std::chrono::seconds(25);

// Where the service finds the application handle for its events; empty, it
// sends none.
using AppHandleSlot = std::shared_ptr<runtime::AsyncRwLock<std::optional<shell::AppHandle>>>;
AppHandleSlot make_app_handle_slot(std::optional<shell::AppHandle> handle);

template <class T>
using Reply = typename runtime::OneShot<runtime::Result<T>>::Sender;

// The requests of the service task, each with its one reply.
namespace request {
struct GetBalance { std::string wallet_id; Reply<records::WalletBalance> reply; };
struct InitSimulationBalance { std::string wallet_id; std::string initial_lamports; Reply<std::monostate> reply; };
struct LockFunds { std::string wallet_id; std::string amount_lamports; std::string trade_id; Reply<std::string> reply; };
struct ReleaseLock { std::string lock_id; Reply<std::monostate> reply; };
struct ApplyTrade { TradeApplication trade; Reply<std::monostate> reply; };
struct GetStats { std::string wallet_id; Reply<records::BalanceStats> reply; };
struct ReconcileWithRpc { std::string wallet_id; std::string rpc_balance_lamports; Reply<bool> reply; };
struct PurgeExpiredLocks { Reply<std::size_t> reply; };
}  // namespace request

using BalanceRequest =
    std::variant<request::GetBalance, request::InitSimulationBalance, request::LockFunds, request::ReleaseLock,
                 request::ApplyTrade, request::GetStats, request::ReconcileWithRpc, request::PurgeExpiredLocks>;

// The lamport ledger: one task owns the balance tables and serves requests
// in arrival order, each as one job on the pool's write connection. Copies of
// the handle reach the same task; once every handle is gone the task and its
// purge loop end. Each call sends at once and may be awaited on any task.
// Besides the errors named, a reply is "Balance service unavailable" when
// the task is gone, "Operation cancelled" when it dropped the request, or the
// database's own error text.
class BalanceService {
 public:
  using Channel = runtime::Channel<BalanceRequest>;

  explicit BalanceService(Channel::Sender tx);

  // Creates the tables, then starts the task and the purge loop, which
  // releases expired locks at once and every 25 s. "balance-updated" goes
  // out through `slot`. The error is the table creation's, also logged.
  static runtime::Task<runtime::Result<std::shared_ptr<BalanceService>>> create(const database::DatabasePool& pool,
                                                                      AppHandleSlot slot);

  // The wallet's row, made with 10 SOL in simulation when there is none.
  runtime::Task<runtime::Result<records::WalletBalance>> get_balance(std::string wallet_id) const;
  // Replaces the wallet's row by a simulated one; then "balance-updated".
  runtime::Task<runtime::Status> init_simulation_balance(std::string wallet_id, std::string initial_lamports) const;
  // The new lock's id; see lock_funds in ledger.hpp for the refusals.
  runtime::Task<runtime::Result<std::string>> lock_funds(std::string wallet_id, std::string amount_lamports,
                                                std::string trade_id) const;
  // Success without effect for a lock this run does not hold.
  runtime::Task<runtime::Status> release_lock(std::string lock_id) const;
  // Records the fees; then "balance-updated" for the "default" wallet.
  runtime::Task<runtime::Status> apply_trade(TradeApplication trade) const;
  runtime::Task<runtime::Result<records::BalanceStats>> get_stats(std::string wallet_id) const;
  // True when the stored balance was replaced by the chain's.
  runtime::Task<runtime::Result<bool>> reconcile_with_rpc(std::string wallet_id, std::string rpc_balance_lamports) const;
  // Releases the locks past their expiry; how many.
  runtime::Task<runtime::Result<std::size_t>> purge_expired_locks() const;

 private:
  friend runtime::Task<void> purge_expired_balance_locks_loop(std::weak_ptr<Channel::Sender> service);

  explicit BalanceService(std::shared_ptr<Channel::Sender> tx) : tx_(std::move(tx)) {}

  template <class T, class Request, class... Fields>
  runtime::Task<runtime::Result<T>> ask(Fields... fields) const;

  std::shared_ptr<Channel::Sender> tx_;
};

// The purge every 25 s (first at once, missed ticks skipped) while the
// service lives.
runtime::Task<void> purge_expired_balance_locks_loop(std::weak_ptr<BalanceService::Channel::Sender> service);

}  // namespace quorvel::wallet
