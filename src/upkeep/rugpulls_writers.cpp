/*
 * Writes token metadata, trades and rug-pull detections into a SQLite archive. Each of the three
 * coroutines packs its statements and their values into a lambda, and on_archive runs that lambda
 * on a blocking thread while it holds the connection's lock. The inserts run inside
 * database::sql::guard, whose result carries a failure back through the awaited job. Logging comes
 * after the await, when the job has ended and its outcome is known.
 */
#include "upkeep/rugpulls_writers.hpp"

#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "database/sql.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::upkeep {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::rugpulls_database"};

// On a uniqueness conflict SQLite deletes the old row and inserts this one whole, so a field
// absent from the new metadata does not keep its earlier value.
constexpr const char* kInsertMetadata =
    "INSERT OR REPLACE INTO archived_tokens_metadata (mint, name, symbol, image, description, twitter, telegram, "
    "website, dev_address, total_supply, initial_price, created_on, archived_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
// A uniqueness conflict leaves the stored row untouched and the statement still succeeds, with
// zero rows changed.
constexpr const char* kInsertTransaction =
    "INSERT OR IGNORE INTO archived_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
    "sol_amount, price, market_cap_sol, timestamp, archived_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr const char* kInsertDetection =
    "INSERT OR IGNORE INTO rug_pull_detections (mint, symbol, name, detection_type, price_drop_percentage, "
    "max_price, current_price, initial_price, dev_address, detected_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// Finds the row whose presence made kInsertDetection skip its own, so that a repeat can give the
// same id.
constexpr const char* kStoredDetectionId = "SELECT id FROM rug_pull_detections WHERE mint = ?1 AND detected_at = ?2";

// Runs `work` on the archive's connection, holding its mutex, off the
// runtime's threads. The job owns the lock, the archive and what `work`
// captured: a task cancelled while it waits (a quit mid-pass) leaves the job
// running to its end.
template <class F>
runtime::Task<std::invoke_result_t<F&, SQLite::Database&>> on_archive(database::RugPullsDatabase archive, F work) {
  // The wait for the mutex happens here, in the coroutine, so no blocking thread is tied up while
  // another writer has the connection.
  auto connection = co_await archive->lock();
  // The archive is captured next to the lock so that the object the lock belongs to stays
  // referenced until the job is done. The lambda is mutable because `work` is called as a
  // non-const object.
  auto run = [archive, connection = std::move(connection), work = std::move(work)]() mutable {
    return work(*connection);
  };
  co_return co_await runtime::spawn_blocking(std::move(run));
}

// The id alone cannot tell a new row from a repeat, so the job hands back both and the coroutine
// picks its log line by the flag.
struct Recorded {
  std::int64_t id = 0;
  bool inserted = false;
};

}  // namespace

runtime::Task<runtime::Status> archive_token_metadata(database::RugPullsDatabase archive, std::string mint,
                                             database::TokenMetadata metadata) {
  // Taken before the wait for the lock, so the row shows when archiving was asked for, not when
  // the write got its turn.
  const std::int64_t archived_at = runtime::synced_now_ms();
  // The mint is copied because the log line after the await still needs it; the metadata is not
  // used again and can be moved.
  auto write = [mint, metadata = std::move(metadata), archived_at](SQLite::Database& db) {
    return database::sql::guard([&] {
      SQLite::Statement insert(db, kInsertMetadata);
      insert.bind(1, mint);
      database::sql::bind_optional(insert, 2, metadata.name);
      database::sql::bind_optional(insert, 3, metadata.symbol);
      database::sql::bind_optional(insert, 4, metadata.image);
      database::sql::bind_optional(insert, 5, metadata.description);
      database::sql::bind_optional(insert, 6, metadata.twitter);
      database::sql::bind_optional(insert, 7, metadata.telegram);
      database::sql::bind_optional(insert, 8, metadata.website);
      database::sql::bind_optional(insert, 9, metadata.dev_address);
      database::sql::bind_optional(insert, 10, metadata.total_supply);
      database::sql::bind_optional(insert, 11, metadata.initial_price);
      database::sql::bind_optional(insert, 12, metadata.created_on);
      insert.bind(13, archived_at);
      insert.exec();
    });
  };
  const runtime::Status written = co_await on_archive(std::move(archive), std::move(write));
  if (written.ok()) kLog.info("📦 [RUG-DB] Archived metadata for {}", mint);
  co_return written;
}

runtime::Task<runtime::Result<std::uint64_t>> archive_transactions(database::RugPullsDatabase archive,
                                                          std::vector<database::RawTransaction> transactions) {
  // One stamp for the whole batch: its new rows share the same archived_at, however long the loop
  // takes.
  const std::int64_t archived_at = runtime::synced_now_ms();
  auto write = [transactions = std::move(transactions), archived_at](SQLite::Database& db) -> runtime::Result<std::uint64_t> {
    // A deferred transaction takes no write lock until the first insert, so a database locked
    // elsewhere shows up there and not here. If BEGIN itself fails, nothing has been written and
    // the job stops.
    if (runtime::Status begun = database::sql::exec(db, "BEGIN DEFERRED"); !begun) return runtime::make_error(begun.error());
    std::uint64_t count = 0;
    for (const auto& tx : transactions) {
      // Each insert has its own guard, so one bad row is logged and the loop goes on. A constraint
      // failure undoes only its own statement; rows inserted earlier stay in the open transaction.
      const runtime::Status inserted = database::sql::guard([&] {
        SQLite::Statement insert(db, kInsertTransaction);
        insert.bind(1, tx.signature);
        insert.bind(2, tx.mint);
        insert.bind(3, tx.trader_public_key);
        insert.bind(4, tx.tx_type);
        insert.bind(5, tx.token_amount);
        insert.bind(6, tx.sol_amount);
        insert.bind(7, tx.price);
        insert.bind(8, tx.market_cap_sol);
        insert.bind(9, tx.timestamp);
        insert.bind(10, archived_at);
        insert.exec();
      });
      if (inserted.ok()) {
        // Counts statements that did not fail, not rows added: with three transactions, one new,
        // one already stored and one failing, the count is 2.
        ++count;
      } else {
        kLog.warn("⚠️ [RUG-DB] Failed to archive transaction {}: {}", tx.signature, inserted.error());
      }
    }
    const runtime::Status committed = database::sql::exec(db, "COMMIT");
    // Autocommit is 0 while a transaction is still open, which after COMMIT means that it failed,
    // for instance on a busy database. Without the rollback the next BEGIN on this shared
    // connection would fail too.
    if (sqlite3_get_autocommit(db.getHandle()) == 0) (void)database::sql::exec(db, "ROLLBACK");
    // The caller gets the error of the COMMIT; the outcome of the rollback is dropped. The count
    // is returned only once the rows are committed.
    if (!committed) return runtime::make_error(committed.error());
    return count;
  };
  const runtime::Result<std::uint64_t> written = co_await on_archive(std::move(archive), std::move(write));
  if (written.ok()) kLog.info("📦 [RUG-DB] Archived {} transactions", *written);
  co_return written;
}

runtime::Task<runtime::Result<std::int64_t>> record_rug_pull(database::RugPullsDatabase archive, RugPullDetection detection,
                                                    database::TokenMetadata metadata) {
  // The detection is copied, since both log lines below read it after the lambda has been moved
  // into the job.
  auto write = [detection, metadata = std::move(metadata)](SQLite::Database& db) {
    return database::sql::guard([&] {
      SQLite::Statement insert(db, kInsertDetection);
      insert.bind(1, detection.mint);
      database::sql::bind_optional(insert, 2, metadata.symbol);
      database::sql::bind_optional(insert, 3, metadata.name);
      insert.bind(4, rug_pull_type_text(detection.detection_type));
      insert.bind(5, detection.price_drop_percentage);
      insert.bind(6, detection.max_price);
      insert.bind(7, detection.current_price);
      database::sql::bind_optional(insert, 8, metadata.initial_price);
      database::sql::bind_optional(insert, 9, metadata.dev_address);
      insert.bind(10, detection.detected_at);
      // exec gives the number of changed rows: 1 for a new detection, 0 for an ignored one. The
      // connection stays locked between the insert and the read of the last row id, so no other
      // writer can slip an insert in between.
      if (insert.exec() > 0) return Recorded{db.getLastInsertRowid(), true};
      // Ignored as a repeat: the id is the stored row's, not a stale one.
      SQLite::Statement stored(db, kStoredDetectionId);
      stored.bind(1, detection.mint);
      stored.bind(2, detection.detected_at);
      stored.executeStep();
      return Recorded{stored.getColumn(0).getInt64(), false};
    });
  };
  const runtime::Result<Recorded> recorded = co_await on_archive(std::move(archive), std::move(write));
  if (!recorded.ok()) co_return runtime::make_error(recorded.error());
  if (recorded->inserted) {
    kLog.info("🚨 [RUG-DB] Rug pull recorded: {} - Type: {}, Drop: {:.2f}%", detection.mint,
              rug_pull_type_text(detection.detection_type), detection.price_drop_percentage);
  } else {
    kLog.info("ℹ️ [RUG-DB] Rug pull already recorded: {} - Type: {}, detected at {}", detection.mint,
              rug_pull_type_text(detection.detection_type), detection.detected_at);
  }
  co_return recorded->id;
}

}  // namespace quorvel::upkeep
