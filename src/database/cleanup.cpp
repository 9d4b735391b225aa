/*
 * Deletes stored tokens and trades in several ways: everything at once, raw trades by age, tokens
 * gone quiet, or a single token after archiving. Deletes of raw trades report their row counts to
 * a RawTradeDeletion, which is created before the delete runs. The periodic clean-ups work out a
 * cut-off from the synced clock and return the number of rows removed.
 */
#include <fmt/format.h>

#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/raw_trade_deletions.hpp"
#include "database/sql.hpp"
#include "database/time_window.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/console_line.hpp"

namespace quorvel::database {
namespace {

// Runs a bound delete of stored raw trades; the rows it removed.
std::uint64_t delete_raw_trades(SQLite::Statement& remove) {
  RawTradeDeletion deletion;
  const int removed = remove.exec();
  deletion.removed(removed);
  return static_cast<std::uint64_t>(removed);
}

}  // namespace

// The statements run one by one, not in a shared transaction, and SQLite refuses VACUUM inside
// one. A failure stops the sequence but keeps the deletes already done.
runtime::Status Database::clear_all_data() {
  if (runtime::Status s = sql::exec(db_, "DELETE FROM trades"); !s) return s;
  {
    // The inner scope ends this object before the metadata delete and the VACUUM start.
    RawTradeDeletion deletion;
    if (runtime::Status s = sql::exec(db_, "DELETE FROM raw_transactions"); !s) return s;
    // SQLite reports the changes of the latest delete, so this must be read before another
    // statement runs.
    deletion.removed(db_.getChanges());
  }
  for (const char* statement : {"DELETE FROM tokens_metadata", "VACUUM"}) {
    if (runtime::Status s = sql::exec(db_, statement); !s) return s;
  }
  return {};
}

// Old raw trades go unless their mint is among the most recently fetched tokens. A
// keep_recent_tokens of 0 spares no mint, and a negative one spares every stored token, since
// SQLite reads a negative LIMIT as none.
runtime::Result<std::uint64_t> Database::cleanup_old_data(std::int64_t retention_hours, std::int64_t keep_recent_tokens) {
  const std::int64_t cutoff = window_start(runtime::synced_now_ms(), retention_hours, kHourMs);
  return sql::guard([&] {
    SQLite::Statement remove(db_,
                             "DELETE FROM raw_transactions WHERE timestamp < ?1 AND mint NOT IN "
                             "(SELECT mint FROM tokens_metadata ORDER BY fetched_at DESC LIMIT ?2)");
    remove.bind(1, cutoff);
    remove.bind(2, keep_recent_tokens);
    return delete_raw_trades(remove);
  });
}

// Removes the metadata of tokens without a raw trade in the last hour. The time test belongs in
// the join: in the WHERE clause it would drop the very tokens that have no match. Their older raw
// trades are not touched here.
runtime::Result<std::uint64_t> Database::cleanup_orphaned_features() {
  const std::int64_t cutoff = runtime::synced_now_ms() - kHourMs;
  return sql::guard([&] {
    // At most 1000 per call; mints with open or partial trades keep theirs.
    SQLite::Statement remove(db_,
                             "DELETE FROM tokens_metadata WHERE mint IN (SELECT tm.mint FROM tokens_metadata tm "
                             "LEFT JOIN raw_transactions rt ON tm.mint = rt.mint AND rt.timestamp > ?1 "
                             "WHERE rt.mint IS NULL AND tm.mint NOT IN "
                             "(SELECT mint FROM trades WHERE status IN ('open', 'partial')) LIMIT 1000)");
    remove.bind(1, cutoff);
    return static_cast<std::uint64_t>(remove.exec());
  });
}

// Both deletes or neither, so no transaction outlives its token; a token
// with a live trade keeps its rows, since its trade still reads them.
runtime::Status Database::delete_archived_token(const std::string& mint) {
  RawTradeDeletion deletion;
  const runtime::Status deleted = sql::in_immediate_transaction(db_, [&]() -> runtime::Status {
    // Checked inside the immediate transaction, so no other connection can open a trade between
    // this check and the deletes.
    auto open = count_for_mint(db_, "SELECT COUNT(*) FROM trades WHERE mint = ?1 AND status IN ('open', 'partial')",
                               mint);
    if (!open) return runtime::make_error(open.error());
    if (*open > 0) return runtime::make_error(fmt::format("token {} has {} open trade(s)", mint, *open));
    if (auto removed = run_for_mint(db_, "DELETE FROM tokens_metadata WHERE mint = ?1", mint); !removed)
      return runtime::make_error(removed.error());
    auto removed = run_for_mint(db_, "DELETE FROM raw_transactions WHERE mint = ?1", mint);
    if (!removed) return runtime::make_error(removed.error());
    deletion.removed(*removed);
    return {};
  });
  if (!deleted) return deleted;
  // Printed only once the transaction has succeeded.
  utils::print_console_line(fmt::format("🗑️ Deleted token {} from main tables after archiving", mint));
  return {};
}

// Takes the oldest rows first, at most 15000 a call, and spares no mint. With 40000 rows past the
// threshold, three calls remove 15000, 15000 and 10000.
runtime::Result<std::uint64_t> Database::cleanup_old_transactions_aggressive(std::int64_t older_than_hours) {
  const std::int64_t threshold = window_start(runtime::synced_now_ms(), older_than_hours, kHourMs);
  return sql::guard([&] {
    SQLite::Statement remove(db_,
                             "DELETE FROM raw_transactions WHERE timestamp < ?1 AND rowid IN (SELECT rowid FROM "
                             "raw_transactions WHERE timestamp < ?1 ORDER BY timestamp ASC LIMIT 15000)");
    remove.bind(1, threshold);
    return delete_raw_trades(remove);
  });
}

}  // namespace quorvel::database
