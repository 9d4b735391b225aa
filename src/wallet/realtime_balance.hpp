#pragma once

#include <memory>
#include <variant>

#include "events/event_emitter.hpp"
#include "records/balance_records.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/balance_snapshot.hpp"
#include "wallet/balance_update.hpp"

namespace quorvel::wallet {

inline constexpr const char* kBalanceManagerUnavailable = "Balance manager unavailable";
inline constexpr const char* kBalanceOperationCancelled = "Operation cancelled";
inline constexpr const char* kRealtimeBalanceEvent = "realtime-balance-update";

using SnapshotReply = runtime::OneShot<runtime::Result<records::BalanceSnapshot>>::Sender;

// The manager task's requests.
namespace balance_message {
struct SetAppHandle { std::shared_ptr<const events::EventEmitter> events; };
struct Recalculate { BalanceUpdate update; SnapshotReply reply; };
struct GetSnapshot { SnapshotReply reply; };
}  // namespace balance_message

using BalanceManagerMessage =
    std::variant<balance_message::SetAppHandle, balance_message::Recalculate, balance_message::GetSnapshot>;

// The one owner of snapshot calculation: a task that serves its requests one
// at a time in arrival order, and after each recalculation pushes the
// snapshot to the front end ("realtime-balance-update", then the update's
// own event), once it has an emitter. A price monitor beside it asks for a
// recalculation when an open trade's cached price moves. Both end once the
// last handle is gone.
class RealtimeBalanceManager {
 public:
  using Channel = runtime::Channel<BalanceManagerMessage>;

  RealtimeBalanceManager(BalanceContext context, Channel::Sender tx)
      : context_(std::move(context)), tx_(std::move(tx)) {}

  static std::shared_ptr<RealtimeBalanceManager> create(BalanceContext context);

  // Events go out through `events` from the next recalculation on.
  runtime::Status set_app_handle(std::shared_ptr<const events::EventEmitter> events) const;
  // Fails with "Balance manager unavailable" once the task is gone.
  runtime::Status send(BalanceManagerMessage message) const;

  const BalanceContext& context() const { return context_; }

 private:
  static runtime::Task<void> run(BalanceContext context, Channel::Receiver rx);

  BalanceContext context_;
  // Sending does not change the manager; the channel has its own lock.
  mutable Channel::Sender tx_;
};

// Each gives the new snapshot or the calculation's error text, "Balance
// manager unavailable" when the task is gone, "Operation cancelled" when it
// dropped the request. A snapshot request is a manual-refresh calculation
// that sends no event.
runtime::Task<runtime::Result<records::BalanceSnapshot>> get_balance_snapshot(const RealtimeBalanceManager& manager);
runtime::Task<runtime::Result<records::BalanceSnapshot>> recalculate_balance_snapshot(const RealtimeBalanceManager& manager,
                                                                    BalanceUpdate update);
// A recalculation after a wallet balance of `balance_sol` was stored.
runtime::Task<runtime::Result<records::BalanceSnapshot>> refresh_balance_snapshot(const RealtimeBalanceManager& manager,
                                                                double balance_sol);

}  // namespace quorvel::wallet
