/*
 * Wraps three Database calls on unsettled trades as jobs for the pool: the listing goes out
 * through read_tx_, the two updates through write_tx_, and each hands back a task for the reply.
 */
#include <optional>
#include <string>
#include <utility>

#include "database/database.hpp"
#include "database/pool/database_pool.hpp"

// The unsettled real trades on the workers' own connections (see
// connection_operations.cpp for why the tasks are handed back).
namespace quorvel::database {

runtime::Task<runtime::Result<TradeList>> DatabasePool::get_unsettled_trades() const {
  return with_connection<TradeList>(read_tx_, kPlainTexts, [](Database& db) { return db.get_unsettled_trades(); });
}

runtime::Task<runtime::Result<std::uint64_t>> DatabasePool::mark_trade_unsettled(std::string trade_id,
                                                                        std::optional<std::string> signature) const {
  // Both arguments move into the job because this function is no coroutine: its parameters are
  // gone once it returns the task, possibly before the job runs.
  return with_connection<std::uint64_t>(
      write_tx_, kPlainTexts, [trade_id = std::move(trade_id), signature = std::move(signature)](Database& db) {
        return db.mark_trade_unsettled(trade_id, signature);
      });
}

runtime::Task<runtime::Result<std::uint64_t>> DatabasePool::unsettle_pending_trades() const {
  return with_connection<std::uint64_t>(write_tx_, kPlainTexts,
                                        [](Database& db) { return db.unsettle_pending_trades(); });
}

}  // namespace quorvel::database
