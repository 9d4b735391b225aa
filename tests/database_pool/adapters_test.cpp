/*
 * Runs the event, configuration, metadata and stream adapters against a real pool and its
 * database. Rows go in through SQL, the pool or the adapters, come out through adapter calls run
 * to completion one at a time, and are sometimes checked again with direct SQL. The event and
 * configuration reads can also be reached through process-wide pointers, which must be emptied
 * after a test.
 */
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/config_reads.hpp"
#include "database/pool/global_pool.hpp"
#include "database/pool/pool_reads.hpp"
#include "events/events_sources.hpp"
#include "pool_fixture.hpp"
#include "strategy/config_cache.hpp"
#include "stream/metadata/pool_metadata_store.hpp"
#include "stream/pool_stream_store.hpp"

// The interfaces other modules were built against, served by a real pool.
namespace quorvel::database::testing {
namespace {

class AdaptersTest : public PoolTest {
 protected:
  // Publishing a pool leaves the events and config modules pointing at this test's pool. Both are
  // cleared before the base class tears down, so that nothing reaches the pool through them
  // afterwards.
  void TearDown() override {
    events::set_event_pool(nullptr);
    config::set_pool_config_reads(nullptr);
    PoolTest::TearDown();
  }
};

TEST_F(AdaptersTest, EventReadsSeeStoredTradesAndTokens) {
  insert_trade("Open-1");
  insert_trade("Closed-1", {{"status", "'closed'"}, {"close_date", "2000"}});
  sql("INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES ('Mint1', 'u', 1)");
  const PoolEventReads reads(*pool_);
  const auto open = run(reads.get_open_trades());
  ASSERT_TRUE(open.ok()) << open.error();
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ(open->front().id, "Open-1");
  // The fallback of -1 can't be a real count, so a failed read doesn't pass for a result.
  EXPECT_EQ(run(reads.get_closed_trades_count()).value_or(-1), 1);
  const events::TradeStats stats = run(reads.get_trade_stats());
  EXPECT_EQ(stats.total, 2);
  EXPECT_EQ(stats.openCount, 1);
  const auto counts = run(reads.get_token_stats());
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(counts->tokens, 1);
  const auto listed = run(reads.list_trades());
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->size(), 2u);
}

// The loader is given no pool: it works through the one published at the start, which is how the
// strategy set through the pool reaches it. The strategy map must also hold an entry for the
// active name.
TEST_F(AdaptersTest, PublishedPoolFeedsTheConfigurationCache) {
  set_database_pool(*pool_);
  ASSERT_NE(events::get_event_pool(), nullptr);
  ASSERT_TRUE(run(pool_->set_active_strategy("macd")).ok());
  const auto loaded = run(strategy::load_trading_configuration_from_db());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->active_strategy, "macd");
  EXPECT_EQ(loaded->strategies.count("macd"), 1u);
}

TEST_F(AdaptersTest, MetadataStoreWritesAndFindsTheRow) {
  stream::metadata::PoolMetadataStore store(*pool_);
  stream::metadata::TokenMetadata row;
  row.mint = "MetaMint";
  row.name = "Meta";
  row.uri = "https://example.invalid/meta.json";
  row.fetched_at = 5;
  row.dev_address = "Dev";
  // The fallback is the opposite of the expected answer, here and after the insert, so a failed
  // read fails the test in both places.
  EXPECT_FALSE(run(store.has_token_metadata("MetaMint")).value_or(true));
  ASSERT_TRUE(run(store.insert_token_metadata(row)).ok());
  EXPECT_TRUE(run(store.has_token_metadata("MetaMint")).value_or(false));
  EXPECT_EQ(run(store.list_metadata_mints()).value_or(std::vector<std::string>{}), std::vector<std::string>{"MetaMint"});
  EXPECT_EQ(value("SELECT name || '/' || dev_address FROM tokens_metadata WHERE mint = 'MetaMint'"), "'Meta/Dev'");
}

TEST_F(AdaptersTest, StreamStoreKeepsTransactionsAndTokenRows) {
  stream::PoolStreamStore store(*pool_);
  ASSERT_TRUE(run(store.insert_raw_transaction(stream_trade("Sig-1", "StreamMint"))).ok());
  EXPECT_EQ(value("SELECT mint FROM raw_transactions WHERE signature = 'Sig-1'"), "'StreamMint'");

  // Storing a transaction creates no metadata row. A mint without one is a successful read with no
  // value, not an error.
  const auto missing = run(store.get_token_metadata("StreamMint"));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, name, symbol, dev_address, total_supply) "
      "VALUES ('StreamMint', 'u', 1, 'Stream', 'STR', 'Dev', 1000000000)");
  ASSERT_TRUE(run(store.update_dev_initial_buy("StreamMint", 42.0)).ok());
  ASSERT_TRUE(run(store.update_initial_bonding_curve_supply("StreamMint", 7.5)).ok());
  ASSERT_TRUE(run(store.set_creation_block("StreamMint", 300)).ok());
  // The second call succeeds but changes nothing: the first block recorded is kept, as the 300
  // below shows.
  ASSERT_TRUE(run(store.set_creation_block("StreamMint", 400)).ok());
  ASSERT_TRUE(run(store.calculate_bundle_count("StreamMint")).ok());
  const auto fields = run(store.get_token_metadata("StreamMint"));
  ASSERT_TRUE(fields.ok() && fields->has_value());
  EXPECT_EQ((*fields)->name.value_or(""), "Stream");
  EXPECT_EQ((*fields)->symbol.value_or(""), "STR");
  EXPECT_EQ((*fields)->dev_address.value_or(""), "Dev");
  EXPECT_EQ((*fields)->total_supply.value_or(0), 1e9);
  EXPECT_EQ((*fields)->dev_initial_buy.value_or(0), 42.0);
  EXPECT_EQ(value("SELECT initial_bonding_curve_supply || '/' || creation_block FROM tokens_metadata"), "'7.5/300'");
  EXPECT_EQ(run(store.list_metadata_mints()).value_or(std::vector<std::string>{}), std::vector<std::string>{"StreamMint"});

  insert_trade("T1", {{"mint", "'TradedA'"}});
  insert_trade("T2", {{"mint", "'TradedA'"}, {"status", "'closed'"}});
  insert_trade("T3", {{"mint", "'TradedB'"}});
  auto traded = run(store.list_trade_mints());
  ASSERT_TRUE(traded.ok()) << traded.error();
  // TradedA has an open and a closed trade but must be listed once. Sorting keeps the comparison
  // independent of the order returned.
  std::sort(traded->begin(), traded->end());
  EXPECT_EQ(traded.value(), (std::vector<std::string>{"TradedA", "TradedB"}));
}

}  // namespace
}  // namespace quorvel::database::testing
