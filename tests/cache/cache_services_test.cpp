/*
 * Covers the places where other parts of the program meet the token cache. The database module
 * looks tokens up through a reader that register_token_cache_reader() installs, and turns a found
 * token into scores or a JSON snapshot. StreamCacheInvalidation drops a record but leaves its mint
 * tracked. The last test writes one database file and puts the same questions to
 * DatabaseTokenStore and PoolTokenStore, which must give the same answers through TokenStoreReads.
 */
#include "cache/cache_services.hpp"

#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "cache/candle_indicator_snapshot.hpp"
#include "cache/database_token_store.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "runtime/runtime.hpp"

namespace quorvel::cache {
namespace {

// Needs no fake store or emitter, only a runtime and a cache that is empty before and after each
// test.
class CacheServices : public ::testing::Test {
 protected:
  void SetUp() override { runtime::block_on(clear_token_cache()); }
  void TearDown() override {
    // The reader is set for the whole process, so it is taken out here or it would still serve the
    // tests that follow.
    database::set_token_cache_reader(nullptr);
    runtime::block_on(clear_token_cache());
  }
  // As a member it exists before SetUp and until after TearDown, both of which call block_on.
  runtime::ScopedRuntime runtime_;
};

TEST_F(CacheServices, DatabaseLookupsReadTheCache) {
  register_token_cache_reader();
  EXPECT_FALSE(database::get_cached_token_blocking("M"));
  // An unknown mint gives empty scores, not an error.
  EXPECT_FALSE(database::cached_token_scores("M").comprehensive_score);
  EXPECT_FALSE(database::cached_token_scores("M").macd_signal);

  records::TokenData t;
  t.mint = "M";
  t.comprehensive_score = 61.5;
  // JSON has no infinity, so the snapshot must write null, under both price and current_price.
  t.current_price = std::numeric_limits<double>::infinity();
  t.current_market_cap = 5'000.0;
  t.transaction_count = 9;
  runtime::block_on(insert_cached_token("M", t));
  const auto scores = database::cached_token_scores("M");
  EXPECT_EQ(scores.comprehensive_score, 61.5);
  EXPECT_FALSE(scores.macd_signal);

  const auto token = database::get_cached_token_blocking("M");
  ASSERT_TRUE(token);
  const auto snapshot = database::cached_token_snapshot(*token);
  // Counts every key, those with null included, so adding or dropping a snapshot field means
  // changing this number.
  EXPECT_EQ(snapshot.size(), 25u);
  EXPECT_TRUE(snapshot["price"].is_null());
  EXPECT_TRUE(snapshot["current_price"].is_null());
  EXPECT_EQ(snapshot["market_cap"], 5'000.0);
  EXPECT_EQ(snapshot["transaction_count"], 9);
  EXPECT_TRUE(snapshot["behavior_score"].is_null());
  // The trade close keeps the record's candles and indicators beside them.
  EXPECT_EQ(token->candle_indicators, cache::build_candle_indicator_snapshot(t));
  EXPECT_EQ(token->candle_indicators.at("total"), 0);
}

TEST_F(CacheServices, StreamInvalidationDropsTheRecordOnly) {
  runtime::block_on(insert_cached_token("Mint1234567", records::TokenData{}));
  StreamCacheInvalidation invalidation;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(runtime::block_on(invalidation.invalidate_cached_token("Mint1234567")).ok());
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(runtime::block_on(get_cached_token("Mint1234567")));
  // Only the record is gone. The mint stays tracked until a later pass, such as
  // validate_cached_tokens(), finds it without a record and forgets it.
  EXPECT_TRUE(runtime::block_on(TRACKED_MINTS.read())->contains("Mint1234567"));
}

TEST_F(CacheServices, BothStoresServeTheTokenReads) {
  // QUORVEL_DATA_DIR has to be set by the test environment, because std::string cannot be built
  // from a null pointer.
  const std::string path = std::string(std::getenv("QUORVEL_DATA_DIR")) + "/token_store.db";
  auto opened = database::Database::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // Shared ownership lets the test write its rows and the single-connection store read them over
  // the same connection.
  auto db = std::make_shared<database::Database>(std::move(opened.value()));
  database::TokenMetadata row;
  row.mint = "M";
  row.symbol = "MOON";
  row.uri = "https://example.invalid/m.json";
  ASSERT_TRUE(db->insert_token_metadata(row).ok());
  database::RawTransaction tx;
  tx.signature = "S1";
  tx.mint = "M";
  tx.tx_type = "buy";
  tx.sol_amount = 1.0;
  tx.price = 0.00001;
  tx.timestamp = 1'700'000'000'000;
  ASSERT_TRUE(db->insert_raw_transaction(tx).ok());
  ASSERT_TRUE(db->execute_custom_query("INSERT INTO custom_configs (key, config, updated_at) VALUES (?1, ?2, 0)",
                                       {std::string(kMacdParametersKey), std::string(R"({"fast_period":5})")},
                                       database::QueryAccess::ReadWrite)
                  .ok());
  // Opened on the same path once the rows are written, so the pool and the single connection read
  // the same data.
  auto pool = database::DatabasePool::create(path);
  ASSERT_TRUE(pool.ok()) << pool.error();

  const std::pair<const char*, std::shared_ptr<const TokenStoreReads>> stores[] = {
      {"one connection", std::make_shared<DatabaseTokenStore>(db)},
      {"the pool", std::make_shared<PoolTokenStore>(pool.value())},
  };
  for (const auto& [label, store] : stores) {
    // Adds the store's label to a failure, as the same lines run for both stores.
    SCOPED_TRACE(label);
    const auto metadata = runtime::block_on(store->get_record_metadata("M"));
    ASSERT_TRUE(metadata.ok() && metadata.value());
    EXPECT_EQ(metadata.value()->symbol, "MOON");
    // A mint that is not stored is a successful read with an empty optional inside, so value() on
    // the outer result must work.
    EXPECT_FALSE(runtime::block_on(store->get_record_metadata("other")).value());
    EXPECT_EQ(runtime::block_on(store->get_all_token_metadata()).value().size(), 1u);
    const auto trades = runtime::block_on(store->get_transactions_by_mint("M"));
    ASSERT_TRUE(trades.ok());
    ASSERT_EQ(trades.value().size(), 1u);
    EXPECT_EQ(trades.value()[0].signature, "S1");
    // Out of the three mints asked for, only those with trades come back; the others are left out
    // without an error.
    EXPECT_EQ(runtime::block_on(store->mints_with_stored_transactions({"other", "M", "absent"})).value(),
              std::vector<std::string>{"M"});
    // The config was inserted as text and comes back as parsed JSON.
    EXPECT_EQ(runtime::block_on(store->get_custom_config(kMacdParametersKey)).value(),
              nlohmann::json::parse(R"({"fast_period":5})"));
    EXPECT_FALSE(runtime::block_on(store->get_custom_config("absent")).value());
  }
}

}  // namespace
}  // namespace quorvel::cache
