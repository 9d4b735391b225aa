#include "trades/close_snapshot.hpp"

#include "log/log.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::modules::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

runtime::Task<void> recalculate_snapshot_after_close(std::string_view tag) {
  const auto manager = core::get_realtime_balance_manager();
  if (!manager) co_return;
  (void)co_await core::recalculate_balance_snapshot(*manager, core::BalanceUpdate::manual_refresh());
  kLog.info("✅ [{}] Balance snapshot recalculated after trade closure", tag);
}

}  // namespace quorvel::modules::commands
