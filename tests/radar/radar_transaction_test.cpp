/*
 * Runs process_radar_transaction against a real pool and checks what it leaves behind: the cached
 * token, the score on the stored trade, the open trade's price, the candle tracking and the event
 * sent out. A failed recalculation ends the processing and is returned, while later failures are
 * only logged. The last tests reach the same work through StreamRadar, whose queued form hands the
 * outcome of the score write back as a task. The emitter, pool, caches and start-up flag are
 * process-wide, so the fixture installs or resets them around each test.
 */
#include "radar/radar_transaction.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "cache/candle_manager.hpp"
#include "cache/candle_tick.hpp"
#include "cache/open_trade_cache.hpp"
#include "cache/token_cache.hpp"
#include "cache/trading_cache.hpp"
#include "database/pool/follow_up_services.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "radar/radar_init_flags.hpp"
#include "support/log_capture.hpp"
#include "support/radar_pool_fixture.hpp"
#include "support/recording_emitter.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::radar {
namespace {

constexpr const char* kMint = "MintTx1111111111111111111111111111111111111";

// A token with two stored trades (the newer one is the transaction at
// hand), an open trade on it, and the process-wide emitter recording.
class RadarTransaction : public testing::RadarPoolTest {
 protected:
  void SetUp() override {
    RadarPoolTest::SetUp();
    events::set_event_emitter(events_);
    // A new cache for each test, so that open trades loaded by an earlier one do not carry over.
    database::set_open_trade_cache(std::make_shared<cache::TradingCacheOpenTrades>());
    add_metadata(kMint, now_ - 10'000);
    add_trade(kMint, 30'000, 2.0);
    // The row that stored() describes: a sell of 1.0 made 20 seconds before now_. Change the two
    // together.
    add_trade(kMint, 20'000, 1.0, "sell");
    // The id carries the test's name, so a lookup cannot find another test's trade.
    sql(::quorvel::testing::insert_trade_sql("open-" + std::string(info()->name()),
                                             {{"mint", "'" + std::string(kMint) + "'"}, {"buy_price", "0.00001"}}));
  }
  void TearDown() override {
    // Repeated here because a failed ASSERT leaves a test body before its own reset, and the
    // raised flag would hold back events in later tests.
    RADAR_INIT_IN_PROGRESS.store(false);
    database::set_open_trade_cache(nullptr);
    events::set_event_emitter(nullptr);
    RadarPoolTest::TearDown();
  }
  static const ::testing::TestInfo* info() { return ::testing::UnitTest::GetInstance()->current_test_info(); }
  // By default the second trade from SetUp, as the caller would pass it after storing it. Another
  // signature gives a transaction that matches no row.
  database::RawTransaction stored(std::string signature = "Sig2") const {
    database::RawTransaction tx;
    tx.signature = std::move(signature);
    tx.mint = kMint;
    tx.tx_type = "sell";
    tx.sol_amount = 1.0;
    tx.price = 0.00003;
    tx.timestamp = now_ - 20'000;
    return tx;
  }
  std::size_t token_updates() const {
    std::size_t n = 0;
    for (const auto& sent : events_->sent()) n += sent.event == "individual-token-update";
    return n;
  }
  // SetUp writes the trade to the table only. It shows up here once processing has loaded it,
  // which is why the failed recalculation expects nothing.
  std::optional<cache::TradeCacheEntry> open_trade() const {
    return cache::trading_cache().get("open-" + std::string(info()->name()));
  }

  std::shared_ptr<::quorvel::testing::RecordingEmitter> events_ =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
};

TEST_F(RadarTransaction, CachesScoresMovesOpenTradesFeedsCandlesAndShowsTheToken) {
  // The result of set is dropped, and the check at the end reads the manager back through
  // CANDLE_MANAGER, so the test does not depend on this instance being the one installed.
  auto manager = std::make_shared<cache::CandleManager>(60);
  (void)cache::CANDLE_MANAGER.set(manager);
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(runtime::block_on(process_radar_transaction(stored())).ok());

  const auto cached = runtime::block_on(cache::get_cached_token(kMint));
  ASSERT_TRUE(cached);
  // Both stored trades are counted, so the record comes from the table and not just from the
  // transaction passed in.
  EXPECT_EQ(cached->transaction_count, 2);
  EXPECT_EQ(stored_score("Sig2"), cached->comprehensive_score);
  EXPECT_EQ(stored_score("Sig1"), std::nullopt) << "only the transaction at hand is scored";
  const auto trade = open_trade();
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->current_price, cached->current_price);
  EXPECT_NE(trade->change_percent, 0.0);
  EXPECT_EQ(token_updates(), 1u);
  EXPECT_FALSE(logs.contains("[TX-PROCESSING]"));
  // The candle builder tracks the mint from this trade on.
  const auto tracked = runtime::block_on((*cache::CANDLE_MANAGER.get())->tracked_mints());
  EXPECT_NE(std::find(tracked.begin(), tracked.end(), kMint), tracked.end());
}

TEST_F(RadarTransaction, AFailedRecalculationChangesNothingAndIsReturned) {
  // Makes the read of this mint's trades fail, which stops the recalculation that the other steps
  // build on.
  failing_mints_->insert(kMint);
  ::quorvel::testing::LogCapture logs;
  const runtime::Status processed = runtime::block_on(process_radar_transaction(stored()));
  ASSERT_FALSE(processed.ok());
  EXPECT_EQ(processed.error(), "Failed to fetch transactions: database is locked");
  // The log adds the mint's first eight characters to the message, while the returned error is the
  // bare cause.
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::commands::radar] ❌ [TX-PROCESSING] Failed to recalculate token "
                            "MintTx11: Failed to fetch transactions: database is locked"));
  EXPECT_FALSE(is_cached(kMint));
  EXPECT_EQ(stored_score("Sig2"), std::nullopt);
  EXPECT_FALSE(open_trade());
  EXPECT_EQ(token_updates(), 0u);
}

TEST_F(RadarTransaction, LaterFailuresAreLoggedAndTheOtherStepsStillRun) {
  // The open trades cannot be read, and the score write is refused.
  sql("ALTER TABLE trades RENAME TO trades_gone");
  // Refuses each update of a stored trade with a known text, which the log must then carry. Reads
  // still work, so the recalculation succeeds.
  sql("CREATE TRIGGER refuse_score BEFORE UPDATE ON raw_transactions BEGIN SELECT RAISE(ABORT, 'score refused'); END");
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(runtime::block_on(process_radar_transaction(stored())).ok());
  // The expected text stops before the cause, leaving the database's wording for the missing table
  // open.
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::commands::radar] ❌ [TX-PROCESSING] Failed to update cache price for "
                            "token MintTx11: "));
  EXPECT_TRUE(logs.contains("⚠️ [TX-PROCESSING] Failed to update transaction score for signature Sig2: "));
  EXPECT_TRUE(logs.contains("score refused"));
  EXPECT_TRUE(is_cached(kMint));
  EXPECT_EQ(token_updates(), 1u);
}

TEST_F(RadarTransaction, WithoutAPoolOrWhileTheRadarStartsOnlySomeStepsRun) {
  // An unknown signature is written to no row, without a warning.
  ::quorvel::testing::LogCapture logs;
  // The token is still cached and shown in this call, which accounts for the one update counted
  // further down.
  ASSERT_TRUE(runtime::block_on(process_radar_transaction(stored("NoSuchSignature"))).ok());
  EXPECT_FALSE(logs.contains("[TX-PROCESSING]"));

  RADAR_INIT_IN_PROGRESS.store(true);
  ASSERT_TRUE(runtime::block_on(process_radar_transaction(stored())).ok());
  EXPECT_TRUE(stored_score("Sig2")) << "scored while events are held back";
  EXPECT_EQ(token_updates(), 1u) << "only the first call was shown";
  // Must be lowered before the last call; otherwise its update would be held back and the count
  // would stay at 1.
  RADAR_INIT_IN_PROGRESS.store(false);

  // Score and cached record are cleared so that the checks below cannot pass on what the previous
  // call left. The fixture can still read the table once the global pool is gone.
  sql("UPDATE raw_transactions SET comprehensive_score = NULL");
  runtime::block_on(cache::clear_token_cache());
  database::clear_database_pool();
  ASSERT_TRUE(runtime::block_on(process_radar_transaction(stored())).ok());
  EXPECT_TRUE(is_cached(kMint));
  EXPECT_EQ(token_updates(), 2u);
  EXPECT_EQ(stored_score("Sig2"), std::nullopt) << "no pool, no score write";
}

TEST_F(RadarTransaction, TheStreamSeamRunsTheSameProcessing) {
  StreamRadar radar;
  ASSERT_TRUE(runtime::block_on(radar.process_radar_transaction(stored())).ok());
  EXPECT_TRUE(is_cached(kMint));
}

// The lanes' seam sends the update without waiting for the score's write,
// which its call has already queued: a later write is answered after it,
// whether or not the task that reports it is ever awaited.
TEST_F(RadarTransaction, TheQueuedSeamQueuesTheScoreAndLeavesItsOutcomeToTheCaller) {
  StreamRadar radar;
  for (const bool awaited : {true, false}) {
    // Clears the score from the first pass, so each pass has to prove its own write.
    sql("UPDATE raw_transactions SET comprehensive_score = NULL");
    stream::RadarTransactions::Handled handled =
        runtime::block_on(radar.process_radar_transaction_queued(stored()));
    ASSERT_TRUE(handled.status.ok());
    ASSERT_TRUE(handled.settling);
    // Awaiting moves the task out. In the second pass this is skipped, and the reset below drops
    // the task without it ever being awaited.
    if (awaited) runtime::block_on(std::move(*handled.settling));
    handled.settling.reset();
    // Serves as a fence: once this write is answered, the one queued before it is done. Its
    // signature matches no stored trade, so no score changes.
    ASSERT_TRUE(runtime::block_on(database::get_global_database_pool()->update_transaction_score("later", 0.0)).ok());
    const auto cached = runtime::block_on(cache::get_cached_token(kMint));
    ASSERT_TRUE(cached);
    EXPECT_EQ(stored_score("Sig2"), cached->comprehensive_score) << (awaited ? "awaited" : "dropped");
  }
  // One update for each pass, whether the task was awaited or dropped.
  EXPECT_EQ(token_updates(), 2u);
}

}  // namespace
}  // namespace quorvel::radar
