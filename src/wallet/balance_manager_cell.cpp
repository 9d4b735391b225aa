/*
 * Holds the one balance manager of the process and wraps it as the balance source of the events
 * code. Both are set together and cleared together, so trade events and direct callers use the
 * same manager.
 */
#include "wallet/balance_manager_cell.hpp"

#include "events/events_sources.hpp"
#include "log/log.hpp"
#include "utils/cells.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::state"};

constinit utils::SharedCell<std::shared_ptr<const RealtimeBalanceManager>> REALTIME_BALANCE_MANAGER;

// The trades update's manual refresh, through the manager.
class ManagerBalanceSource final : public events::EventBalanceSource {
 public:
  explicit ManagerBalanceSource(std::shared_ptr<const RealtimeBalanceManager> manager)
      : manager_(std::move(manager)) {}

  runtime::Task<runtime::Result<records::BalanceSnapshot>> recalculate_manual_update() const override {
    return recalculate_balance_snapshot(*manager_, BalanceUpdate::manual_refresh());
  }

 private:
  // Shared ownership: a source still in use keeps its manager alive after the cell was cleared.
  std::shared_ptr<const RealtimeBalanceManager> manager_;
};

}  // namespace

void register_realtime_balance_manager(std::shared_ptr<const RealtimeBalanceManager> manager) {
  // Copies the pointer, so this must stay ahead of the move into the cell.
  events::set_event_balance_source(std::make_shared<ManagerBalanceSource>(manager));
  REALTIME_BALANCE_MANAGER.set(std::move(manager));
  kLog.info("💰 [STATE] Realtime balance manager registered globally");
}

std::shared_ptr<const RealtimeBalanceManager> get_realtime_balance_manager() {
  return REALTIME_BALANCE_MANAGER.get().value_or(nullptr);
}

void clear_realtime_balance_manager() {
  // Both references must go; the source holds its own pointer and would keep the manager alive.
  events::set_event_balance_source(nullptr);
  REALTIME_BALANCE_MANAGER.reset();
}

}  // namespace quorvel::wallet
