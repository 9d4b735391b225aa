#include "radar_pool_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::radar::testing {
namespace {

constexpr const char* kLocked = "database is locked";

// The pool's reads, with the trades or the metadata of some mints failing,
// and one of them held as the ReadHold asks.
class FailingReads final : public cache::TokenStoreReads {
 public:
  FailingReads(database::DatabasePool pool, std::shared_ptr<const std::set<std::string>> failing,
               std::shared_ptr<const std::set<std::string>> failing_metadata, std::shared_ptr<ReadHold> hold)
      : reads_(std::move(pool)),
        failing_(std::move(failing)),
        failing_metadata_(std::move(failing_metadata)),
        hold_(std::move(hold)) {}

  runtime::Task<runtime::Result<std::optional<database::RecordMetadata>>> get_record_metadata(std::string mint) const override {
    if (failing_metadata_->contains(mint)) co_return runtime::Result<std::optional<database::RecordMetadata>>::failure(kLocked);
    auto read = co_await reads_.get_record_metadata(mint);
    co_await hold_->pass(mint, ReadHold::Read::Metadata);
    co_return read;
  }
  runtime::Task<runtime::Result<std::vector<database::TokenMetadata>>> get_all_token_metadata() const override {
    return reads_.get_all_token_metadata();
  }
  runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_transactions_by_mint(
      std::string mint) const override {
    if (failing_->contains(mint)) co_return runtime::Result<std::vector<database::RawTransaction>>::failure(kLocked);
    auto read = co_await reads_.get_transactions_by_mint(mint);
    co_await hold_->pass(mint, ReadHold::Read::StoredTrades);
    co_return read;
  }
  // A batch with a failing mint fails whole.
  runtime::Task<runtime::Result<std::vector<database::StoredToken>>> get_stored_tokens(
      std::vector<std::string> mints) const override {
    for (const auto& mint : mints) {
      if (failing_->contains(mint)) co_return runtime::Result<std::vector<database::StoredToken>>::failure(kLocked);
    }
    co_return co_await reads_.get_stored_tokens(std::move(mints));
  }
  runtime::Task<runtime::Result<std::vector<std::string>>> mints_with_stored_transactions(
      std::vector<std::string> mints) const override {
    return reads_.mints_with_stored_transactions(std::move(mints));
  }
  runtime::Task<runtime::Result<std::optional<nlohmann::json>>> get_custom_config(std::string key) const override {
    return reads_.get_custom_config(std::move(key));
  }

 private:
  cache::PoolTokenStore reads_;
  std::shared_ptr<const std::set<std::string>> failing_;
  std::shared_ptr<const std::set<std::string>> failing_metadata_;
  std::shared_ptr<ReadHold> hold_;
};

}  // namespace

void ReadHold::arm(const std::string& mint, Read read) {
  std::lock_guard lock(mutex_);
  armed_.emplace(mint, read);
  auto [held, held_seen] = runtime::OneShot<bool>::make();
  auto [release, released] = runtime::OneShot<bool>::make();
  held_.emplace(std::move(held));
  held_seen_.emplace(std::move(held_seen));
  release_.emplace(std::move(release));
  released_.emplace(std::move(released));
}

void ReadHold::wait_until_held() { runtime::block_on(held_seen_->wait_ready()); }

void ReadHold::release() {
  std::lock_guard lock(mutex_);
  if (release_) (void)release_->send(true);
}

runtime::Task<void> ReadHold::pass(const std::string& mint, Read read) {
  std::optional<runtime::OneShot<bool>::Receiver> released;
  {
    std::lock_guard lock(mutex_);
    if (!armed_ || *armed_ != std::pair{mint, read}) co_return;
    armed_.reset();
    (void)held_->send(true);
    released = std::move(released_);
  }
  co_await released->wait_ready();
}

void RadarPoolTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Parameterised tests carry slashes in their names.
  std::string file = std::string(info->test_suite_name()) + "." + info->name() + ".db";
  std::replace(file.begin(), file.end(), '/', '_');
  const auto path = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / file;
  std::filesystem::remove(path);
  path_ = path.string();
  now_ = runtime::synced_now_ms();
  auto created = database::DatabasePool::create(path_);
  ASSERT_TRUE(created.ok()) << created.error();
  pool_.emplace(std::move(created).value());
  database::set_database_pool(*pool_);
  cache::set_pool_token_store_reads(std::make_shared<FailingReads>(*pool_, failing_mints_, failing_metadata_mints_, read_hold_));
  runtime::block_on(cache::clear_token_cache());
}

void RadarPoolTest::TearDown() {
  runtime::block_on(cache::clear_token_cache());
  cache::set_pool_token_store_reads(nullptr);
  database::clear_database_pool();
}

void RadarPoolTest::sql(const std::string& statements) {
  SQLite::Database db(path_, SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  db.exec(statements);
}

std::int64_t RadarPoolTest::count(const std::string& select) {
  SQLite::Database db(path_, SQLite::OPEN_READONLY);
  db.setBusyTimeout(5000);
  return db.execAndGet(select).getInt64();
}

std::optional<double> RadarPoolTest::stored_score(const std::string& signature) {
  SQLite::Database db(path_, SQLite::OPEN_READONLY);
  db.setBusyTimeout(5000);
  SQLite::Statement query(db, "SELECT comprehensive_score FROM raw_transactions WHERE signature = ?");
  query.bind(1, signature);
  if (!query.executeStep() || query.getColumn(0).isNull()) return std::nullopt;
  return query.getColumn(0).getDouble();
}

void RadarPoolTest::add_metadata(const std::string& mint, std::int64_t fetched_at, const std::string& symbol) {
  SQLite::Database db(path_, SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  SQLite::Statement insert(db, "INSERT INTO tokens_metadata (mint, name, symbol, uri, fetched_at) VALUES (?, ?, ?, ?, ?)");
  insert.bind(1, mint);
  insert.bind(2, symbol + " token");
  insert.bind(3, symbol);
  insert.bind(4, "https://example.invalid/" + mint + ".json");
  insert.bind(5, static_cast<std::int64_t>(fetched_at));
  insert.exec();
}

void RadarPoolTest::add_trade(const std::string& mint, std::int64_t age_ms, double sol_amount,
                              const std::string& tx_type) {
  SQLite::Database db(path_, SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  SQLite::Statement insert(db,
                           "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, "
                           "sol_amount, v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, "
                           "pool, timestamp) VALUES (?, ?, 'Trader', ?, ?, ?, 1000000000, 30, 0.00003, 30, 'pump', ?)");
  insert.bind(1, "Sig" + std::to_string(++next_signature_));
  insert.bind(2, mint);
  insert.bind(3, tx_type);
  insert.bind(4, sol_amount / 0.00003);
  insert.bind(5, sol_amount);
  insert.bind(6, static_cast<std::int64_t>(now_ - age_ms));
  insert.exec();
}

void RadarPoolTest::cache_token(const std::string& mint, double score) {
  records::TokenData t;
  t.mint = mint;
  t.comprehensive_score = score;
  runtime::block_on(cache::insert_cached_token(mint, t));
}

bool RadarPoolTest::is_cached(const std::string& mint) {
  return runtime::block_on(cache::get_cached_token(mint)).has_value();
}

std::vector<std::string> mints_of(const std::vector<records::TokenData>& tokens) {
  std::vector<std::string> mints;
  for (const auto& t : tokens) mints.push_back(t.mint);
  return mints;
}

}  // namespace quorvel::radar::testing
