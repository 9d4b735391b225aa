/*
 * Gives each test its own database file and publishes a pool on it, a token store and a recording
 * emitter as process-wide state, which the code under test picks up without being handed them. The
 * row helpers open short-lived connections of their own to the same file, beside the pool.
 * ArchiveTest adds the shared rugpulls.db and a global App on top. Teardown withdraws whatever
 * setup published, since the globals would otherwise carry over into the next test.
 */
#include "upkeep_fixture.hpp"

#include <cstdlib>
#include <filesystem>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/global_pool.hpp"
#include "database/rugpulls_database.hpp"
#include "events/event_emitter.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::upkeep::testing {
namespace {

namespace fs = std::filesystem;

// Suite and test name keep files apart, as in
// "UnifiedCleanupPass.AFailedTradeReadProtectsEveryToken.db". Needs a running test, as
// current_test_info() is null outside one.
fs::path test_file(const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return fs::path(std::getenv("QUORVEL_DATA_DIR")) /
         (std::string(info->test_suite_name()) + "." + info->name() + suffix);
}

SQLite::Database open(const std::string& path, int flags) {
  SQLite::Database db(path, flags);
  // The pool may hold a lock on the same file; wait up to 5 s for it instead of failing at once
  // with a busy error.
  db.setBusyTimeout(5000);
  return db;
}

}  // namespace

void UpkeepTest::SetUp() {
  const fs::path path = test_file(".db");
  // A file left by an earlier run would bring its rows along.
  fs::remove(path);
  path_ = path.string();
  auto created = database::DatabasePool::create(path_);
  ASSERT_TRUE(created.ok()) << created.error();
  pool_.emplace(std::move(created).value());
  database::set_database_pool(*pool_);
  cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*pool_));
  // The cache belongs to the process, not to the fixture, so tokens from an earlier test could
  // still be in it.
  runtime::block_on(cache::clear_token_cache());
  events::set_event_emitter(events_);
}

// Runs while pool_ and runtime_ still exist, as members are destroyed only after TearDown:
// block_on needs the runtime, and the globals let go of the pool before it ends.
void UpkeepTest::TearDown() {
  events::set_event_emitter(nullptr);
  runtime::block_on(cache::clear_token_cache());
  cache::set_pool_token_store_reads(nullptr);
  database::clear_database_pool();
}

void UpkeepTest::add_metadata(const std::string& mint, std::int64_t fetched_at, std::optional<std::string> symbol,
                              std::optional<std::string> dev) {
  auto db = open(path_, SQLite::OPEN_READWRITE);
  SQLite::Statement insert(db,
                           "INSERT INTO tokens_metadata (mint, name, symbol, uri, fetched_at, dev_address, "
                           "initial_price) VALUES (?, ?, ?, ?, ?, ?, 0.5)");
  insert.bind(1, mint);
  insert.bind(2, mint + " token");
  // A parameter that is not bound is NULL in SQLite, which is how a missing symbol or developer is
  // stored.
  if (symbol) insert.bind(3, *symbol);
  insert.bind(4, "https://example.invalid/" + mint + ".json");
  insert.bind(5, static_cast<std::int64_t>(fetched_at));
  if (dev) insert.bind(6, *dev);
  insert.exec();
}

void UpkeepTest::add_tx(const std::string& mint, double price, std::int64_t age_ms, const std::string& trader,
                        const std::string& tx_type) {
  auto db = open(path_, SQLite::OPEN_READWRITE);
  SQLite::Statement insert(db,
                           "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                           "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                           "pool, timestamp) VALUES (?, ?, ?, ?, 1000, 1.0, 1000000000, 30, ?, 30, 'pump', ?)");
  // The counter makes signatures differ within a test, such as "Stale-sig1" and "Stale-sig2", even
  // for otherwise equal transactions.
  insert.bind(1, mint + "-sig" + std::to_string(++next_signature_));
  insert.bind(2, mint);
  insert.bind(3, trader);
  insert.bind(4, tx_type);
  insert.bind(5, price);
  insert.bind(6, static_cast<std::int64_t>(kNow - age_ms));
  insert.exec();
}

void UpkeepTest::add_trade_row(const std::string& mint, const std::string& status) {
  // Mint and status are pasted in as quoted SQL literals, so neither may contain a single quote.
  sql(quorvel::testing::insert_trade_sql(mint + "-" + status, {{"mint", "'" + mint + "'"}, {"status", "'" + status + "'"}}));
}

void UpkeepTest::sql(const std::string& statements) {
  auto db = open(path_, SQLite::OPEN_READWRITE);
  db.exec(statements);
}

std::int64_t UpkeepTest::count(const std::string& select) {
  auto db = open(path_, SQLite::OPEN_READONLY);
  // Reads the first column of the first row; the query must return a row, or execAndGet throws.
  return db.execAndGet(select).getInt64();
}

std::string UpkeepTest::text(const std::string& select) {
  auto db = open(path_, SQLite::OPEN_READONLY);
  const SQLite::Column value = db.execAndGet(select);
  return value.isNull() ? "" : value.getString();
}

void UpkeepTest::cache_token(const std::string& mint, std::int64_t last_transaction, double score) {
  records::TokenData t;
  t.mint = mint;
  t.last_transaction = last_transaction;
  // At 30 minutes old the token is past the 2-minute age protection of the default rules, so its
  // activity and score decide.
  t.first_transaction = kNow - 30 * kMinute;
  t.comprehensive_score = score;
  runtime::block_on(cache::insert_cached_token(mint, t));
}

bool UpkeepTest::is_cached(const std::string& mint) {
  return runtime::block_on(cache::get_cached_token(mint)).has_value();
}

void ArchiveTest::SetUp() {
  UpkeepTest::SetUp();
  // The one rugpulls.db of the data folder, emptied for each test.
  auto archive = database::open_rugpulls_database();
  ASSERT_TRUE(archive.ok()) << archive.error();
  archive_path_ = (fs::path(std::getenv("QUORVEL_DATA_DIR")) / "rugpulls.db").string();
  // Opened without the create flag, so the file and its tables must exist by now;
  // open_rugpulls_database() has to come first.
  open(archive_path_, SQLite::OPEN_READWRITE)
      .exec("DELETE FROM rug_pull_detections; DELETE FROM archived_tokens_metadata; DELETE FROM archived_transactions;");
  app::App app;
  app.rug_pulls_db = *archive;
  // An hour before kNow, should this be the process's first publication: the
  // cleanups' uptime rules then let every later pass run.
  wall_.set(kNow - 60 * kMinute);
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  // Back to kNow, from which the helpers count their ages.
  wall_.set(kNow);
}

void ArchiveTest::TearDown() {
  app_access::clear_global_app();
  UpkeepTest::TearDown();
}

std::int64_t ArchiveTest::archive_count(const std::string& select) {
  auto db = open(archive_path_, SQLite::OPEN_READONLY);
  return db.execAndGet(select).getInt64();
}

std::string ArchiveTest::archive_value(const std::string& select) {
  auto db = open(archive_path_, SQLite::OPEN_READONLY);
  return db.execAndGet(select).getString();
}

// Scans in sending order and returns a copy; later events of the same name are ignored.
std::optional<quorvel::testing::RecordingEmitter::Sent> first_event(
    const std::vector<quorvel::testing::RecordingEmitter::Sent>& sent, const std::string& event) {
  for (const auto& s : sent) {
    if (s.event == event) return s;
  }
  return std::nullopt;
}

void ArchiveTest::archive_sql(const std::string& statements) {
  open(archive_path_, SQLite::OPEN_READWRITE).exec(statements);
}

}  // namespace quorvel::upkeep::testing
