/*
 * Asks the balance manager for a fresh snapshot after a close.
 */
#include "trades/close_snapshot.hpp"

#include "log/log.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

runtime::Task<void> recalculate_snapshot_after_close(std::string_view tag) {
  const auto manager = wallet::get_realtime_balance_manager();
  // Having no manager is no error: the function returns quietly, and the close that awaits it goes
  // on.
  if (!manager) co_return;
  (void)co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
  kLog.info("✅ [{}] Balance snapshot recalculated after trade closure", tag);
}

}  // namespace quorvel::trades
