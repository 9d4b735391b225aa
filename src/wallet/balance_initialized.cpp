/*
 * Announces the balance after the real starting amount changed. With a manager registered, it
 * recalculates, reads the snapshot back and emits its figures; without one, it emits the amount
 * passed in and marks the source accordingly.
 */
#include "wallet/balance_initialized.hpp"

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/synced_clock.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/realtime_balance.hpp"

namespace quorvel::wallet {

// The task keeps references and a raw pointer, so events, the announcer and the logger it refers
// to must live until it completes.
runtime::Task<void> announce_initialized_balance(const events::EventEmitter* events, double balance_sol,
                                                 const BalanceAnnouncer& announcer) {
  const logging::Logger& log = announcer.log;
  const auto manager = get_realtime_balance_manager();
  if (!manager) {
    if (events) {
      (void)events->emit("balance-initialized", nlohmann::json{{"mode", "real"},
                                                               {"balance_sol", balance_sol},
                                                               {"source", fmt::format("{}_no_manager", announcer.source)},
                                                               {"timestamp", runtime::synced_now_ms()}});
    }
    co_return;
  }
  log.info("🔄 [{}] Forcing balance snapshot recalculation with new initial_balance_real", announcer.tag);
  (void)co_await recalculate_balance_snapshot(*manager, BalanceUpdate::manual_refresh());
  // Has to follow the recalculation, or the event could carry figures from before the new starting
  // balance. A failed recalculation does not stop this read.
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await get_balance_snapshot(*manager);
  if (!snapshot.ok()) co_return;
  log.info("📊 [{}] Fresh snapshot: total={} SOL, available={} SOL", announcer.tag, announcer.figure(snapshot->total_sol),
           announcer.figure(snapshot->available_sol));
  // Tested this late so that the recalculation and the log line happen without an emitter too.
  if (!events) co_return;
  (void)events->emit("balance-initialized", nlohmann::json{{"mode", "real"},
                                                           {"balance_sol", snapshot->total_sol},
                                                           {"available_sol", snapshot->available_sol},
                                                           {"locked_sol", snapshot->locked_sol},
                                                           {"source", std::string(announcer.source)},
                                                           {"timestamp", snapshot->timestamp}});
}

}  // namespace quorvel::wallet
