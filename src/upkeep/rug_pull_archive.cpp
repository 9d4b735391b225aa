/*
 * Moves a detected token from the main database into the archive and then tells the rest of the
 * application. The order protects the data: the transactions must be read and stored before the
 * main rows are deleted, and the cache and the front end follow only after the delete. Failed
 * writes of the metadata or of the detection record are logged and passed over, while the other
 * failures end the move with a status that the detector logs.
 */
#include "upkeep/rug_pull_archive.hpp"

#include <cmath>
#include <optional>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "app_access/published_app.hpp"
#include "cache/token_cache.hpp"
#include "database/mint_text.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "upkeep/rugpulls_writers.hpp"

namespace quorvel::upkeep {
namespace {

using database::short_mint;

const logging::Logger kLog{"quorvel_v2_lib::rug_pull_detector"};

runtime::Task<std::optional<database::RugPullsDatabase>> archive_handle() {
  co_return co_await app_access::published_rug_pulls_db();
}

// Sends the drop with its negative sign, unlike the log lines, which print its absolute value. The
// timestamp is that of the detection, not of the sending.
void announce(const RugPullDetection& d) {
  const auto events = events::get_event_emitter();
  if (!events) return;
  const nlohmann::json payload = {{"current_price", d.current_price},
                                  {"drop_percentage", d.price_drop_percentage},
                                  {"max_price", d.max_price},
                                  {"mint", d.mint},
                                  {"symbol", d.symbol},
                                  {"timestamp", d.detected_at},
                                  {"type", rug_pull_type_text(d.detection_type)}};
  (void)events->emit("rug-pull-detected", payload);
}

}  // namespace

runtime::Task<runtime::Status> archive_rug_pulls(const RugPullDetection& detection, const database::DatabasePool& pool) {
  const std::string& mint = detection.mint;
  const std::string_view token = short_mint(mint);
  kLog.info("📦 [ARCHIVING] {} - {} ({:.1f}% drop)", token, rug_pull_type_text(detection.detection_type),
            std::fabs(detection.price_drop_percentage));

  // Fetched before anything is read or deleted, so without an archive the token stays fully in
  // place.
  const std::optional<database::RugPullsDatabase> archive = co_await archive_handle();
  if (!archive) {
    kLog.warn("❌ [RUG-ARCHIVE] Cannot access rug pulls database");
    co_return runtime::Status::failure("App not initialized");
  }

  const auto metadata = co_await pool.fetch_token_metadata(mint);
  if (!metadata.ok()) {
    kLog.warn("❌ Failed to get metadata for {}: {}", token, metadata.error());
    co_return runtime::Status::failure("Failed to get metadata: " + metadata.error());
  }
  // Two layers are checked: the result says whether the query worked, the optional inside it
  // whether a row exists.
  if (!*metadata) {
    kLog.warn("⚠️ No metadata found for {}", token);
    co_return runtime::Status::failure("No metadata");
  }
  // Refers into metadata, which stays in the coroutine frame until the end, so the row remains
  // valid across the awaits below.
  const database::TokenMetadata& row = **metadata;

  const runtime::Status metadata_written = co_await archive_token_metadata(*archive, mint, row);
  // No return here: the transactions, not this write, decide whether the delete may go ahead.
  if (!metadata_written.ok()) {
    kLog.warn("⚠️ Failed to archive metadata in rugpulls.db for {}: {}", token, metadata_written.error());
  }

  // Without its trades in the archive the token stays where it is: deleting
  // it would lose them from both databases. The next pass tries again.
  auto transactions = co_await pool.get_all_transactions_for_mint(mint);
  if (!transactions.ok()) {
    kLog.warn("⚠️ Failed to get transactions for {}: {}", token, transactions.error());
    co_return runtime::Status::failure("Failed to get transactions: " + transactions.error());
  }
  // The list is moved into the writer, so transactions must not be read after this line.
  const auto written = co_await archive_transactions(*archive, std::move(transactions).value());
  if (!written.ok()) {
    kLog.warn("⚠️ Failed to archive transactions in rugpulls.db for {}: {}", token, written.error());
    co_return runtime::Status::failure("Failed to archive transactions: " + written.error());
  }

  // Placed after the transactions, so an attempt that stops there leaves no detection record
  // behind.
  const auto recorded = co_await record_rug_pull(*archive, detection, row);
  if (!recorded.ok()) kLog.warn("⚠️ Failed to record rug pull in rugpulls.db for {}: {}", token, recorded.error());

  const runtime::Status deleted = co_await pool.delete_token_completely(mint);
  // Returning here keeps the cache entry and sends no event. If the token still qualifies, the
  // next pass repeats the whole move, so the archive writers can be called more than once for one
  // mint.
  if (!deleted.ok()) {
    kLog.warn("⚠️ Failed to delete token from main tables for {}: {}", token, deleted.error());
    co_return runtime::Status::failure("Failed to delete token: " + deleted.error());
  }
  (void)co_await cache::invalidate_cached_token(mint);
  kLog.info("✅ [ARCHIVED] {} - Permanently stored in rugpulls.db", token);
  announce(detection);
  co_return runtime::Status{};
}

}  // namespace quorvel::upkeep
