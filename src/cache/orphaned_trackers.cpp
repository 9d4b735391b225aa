#include "cache/orphaned_trackers.hpp"

#include "database/mint_text.hpp"
#include "log/log.hpp"

namespace quorvel::cache {
namespace {
const logging::Logger kLog{"quorvel_v2_lib::cache::candle_manager"};
}  // namespace

runtime::Task<std::uint64_t> cleanup_orphaned_trackers(CandleManager& manager, const database::DatabasePool& pool) {
  const std::vector<std::string> mints = co_await manager.tracked_mints();
  std::uint64_t removed = 0;
  for (const auto& mint : mints) {
    const auto trades = co_await pool.get_open_trades_for_mint(mint);
    if (!trades.ok() || !trades->empty()) continue;
    const auto metadata = co_await pool.get_token_metadata(mint);
    if (!metadata.ok()) {
      kLog.warn("⚠️ [CANDLE-MANAGER] Error checking metadata for {}: {}", database::short_mint(mint), metadata.error());
      continue;
    }
    if (*metadata) continue;
    (void)co_await manager.remove_tracker(mint);
    ++removed;
  }
  co_return removed;
}

}  // namespace quorvel::cache
