/*
 * Drives trigger_cache_reload() from the stored metadata through to the cached records and the
 * events the front end receives. A reload lists all token metadata, reads the tokens with their
 * trades in batches, caches each one it can calculate and sends a progress event per token before
 * the completion event. One bad token does not stop the rest, while a failed listing or a missing
 * pool ends the reload with an error. A flag lets one reload run at a time, and it has to be
 * cleared on failure too.
 */
#include "cache/cache_reload.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "cache_fixture.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "support/log_capture.hpp"

namespace quorvel::cache {
namespace {

using quorvel::testing::trade;

// Keeps the sending order, so comparing the list also checks which event came first.
std::vector<std::string> events_of(const quorvel::testing::RecordingEmitter& emitter) {
  std::vector<std::string> events;
  for (const auto& sent : emitter.sent()) events.push_back(sent.event);
  return events;
}

using CacheReload = quorvel::testing::CacheStoreTest;

TEST_F(CacheReload, TwoTokensGiveTwoProgressEventsThenCompletion) {
  const std::int64_t now = runtime::synced_now_ms();
  store_->add_token("MintA", "AAA", {trade("MintA", "buy", 5.0, 0.00001, now - 60'000)});
  store_->add_token("MintB", std::nullopt, {trade("MintB", "buy", 1.0, 0.00001, now - 3'600'000)});
  ASSERT_TRUE(runtime::block_on(trigger_cache_reload()).ok());

  EXPECT_EQ(events_of(*emitter_),
            (std::vector<std::string>{"cache-init-progress", "cache-init-progress", "cache-init-complete"}));
  const auto sent = emitter_->sent();
  // The percentage is current over total: 1 of 2 gives 50.0 here and 2 of 2 gives 100.0 in the
  // next event.
  EXPECT_EQ(sent[0].value, (nlohmann::json{{"action", "cache_initialization_progress"},
                                           {"current", 1},
                                           {"total", 2},
                                           {"mint", "MintA"},
                                           {"symbol", "AAA"},
                                           {"percentage", 50.0}}));
  // MintB was stored without a symbol; the key must still be there, holding null.
  EXPECT_TRUE(sent[1].value["symbol"].is_null());
  EXPECT_EQ(sent[1].value["percentage"], 100.0);
  const auto& done = sent[2].value;
  EXPECT_EQ(done["action"], "cache_initialization_complete");
  EXPECT_EQ(done["total_processed"], 2);
  EXPECT_EQ(done["successfully_loaded"], 2);
  const auto a = runtime::block_on(get_cached_token("MintA"));
  const auto b = runtime::block_on(get_cached_token("MintB"));
  ASSERT_TRUE(a && b);
  // Compared with the cached records and not with a fixed number, so the check holds whatever
  // scores the calculation gives.
  EXPECT_EQ(done["top_score"], std::max(a->comprehensive_score, b->comprehensive_score));
  EXPECT_TRUE(done["timestamp"].is_number_integer());
  EXPECT_TRUE(runtime::block_on(stream::metadata::MintSets::shared().anti_spam_cache.contains("MintA")));
  EXPECT_TRUE(runtime::block_on(stream::metadata::MintSets::shared().metadata_mints.contains("MintB")));
}

TEST_F(CacheReload, FailedTokenIsProcessedButNotLoaded) {
  store_->add_token("MintA", "AAA", {});
  store_->add_token("MintB", "BBB", {});
  store_->transaction_failures["MintB"] = "locked";
  quorvel::testing::LogCapture logs;
  ASSERT_TRUE(runtime::block_on(trigger_cache_reload()).ok());
  const auto done = emitter_->sent().back().value;
  EXPECT_EQ(done["total_processed"], 2);
  // MintB counts as processed although its trades could not be read, so the two totals differ by
  // one.
  EXPECT_EQ(done["successfully_loaded"], 1);
  EXPECT_FALSE(runtime::block_on(get_cached_token("MintB")));
  EXPECT_TRUE(logs.contains("Failed to fetch transactions: locked"));
}

TEST_F(CacheReload, TokensAreReadFiftyAtATimeEachWithItsOwnTrades) {
  const std::int64_t now = runtime::synced_now_ms();
  for (int i = 0; i < 120; ++i) {
    const std::string mint = "Mint" + std::to_string(i);
    // Each token gets its own volume, 1.0 + i, so trades handed to the wrong mint in a batch would
    // show up below.
    store_->add_token(mint, "T", {trade(mint, "buy", 1.0 + i, 0.00001, now - 60'000)});
  }
  // This mint is in the full listing but has no metadata when its batch is read, which must fail
  // that one token only.
  database::TokenMetadata gone;
  gone.mint = "Gone";
  store_->gone_after_list.push_back(gone);
  quorvel::testing::LogCapture logs;
  ASSERT_TRUE(runtime::block_on(trigger_cache_reload()).ok());

  // 121 listed tokens at fifty per read make three reads: 50, 50 and 21.
  EXPECT_EQ(store_->stored_token_reads, 3);
  // The trades arrive with the batches, so the read for a single mint's trades is not used at all.
  EXPECT_EQ(store_->transaction_reads, 0);
  const auto done = emitter_->sent().back().value;
  EXPECT_EQ(done["total_processed"], 121);
  EXPECT_EQ(done["successfully_loaded"], 120);
  // Takes both ends and the two indices around fifty: Mint49 must show a volume of 50.0 and Mint50
  // one of 51.0.
  for (const int i : {0, 49, 50, 119}) {
    const auto cached = runtime::block_on(get_cached_token("Mint" + std::to_string(i)));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->total_volume, 1.0 + i);
  }
  EXPECT_FALSE(runtime::block_on(get_cached_token("Gone")));
  EXPECT_TRUE(logs.contains("Failed to calculate token Gone: Token metadata not found"));
}

TEST_F(CacheReload, EmptyDatabaseCompletesWithZeroesThenClears) {
  runtime::block_on(insert_cached_token("Stale", records::TokenData{}));
  ASSERT_TRUE(runtime::block_on(trigger_cache_reload()).ok());
  EXPECT_FALSE(runtime::block_on(get_cached_token("Stale")));
  EXPECT_TRUE(runtime::block_on(TRACKED_MINTS.read())->empty());
  // The completion event goes out before the clearing event, which is why the totals are read from
  // the front of the list.
  EXPECT_EQ(events_of(*emitter_), (std::vector<std::string>{"cache-init-complete", "cache-cleared"}));
  const auto done = emitter_->sent().front().value;
  EXPECT_EQ(done["total_processed"], 0);
  EXPECT_EQ(done["successfully_loaded"], 0);
  EXPECT_EQ(done["top_score"], 0.0);
}

TEST_F(CacheReload, FailuresAreAnsweredAndClearTheFlag) {
  store_->all_metadata_failure = "no such table: tokens_metadata";
  // The store's own message is kept behind a prefix that names the step that failed.
  EXPECT_EQ(runtime::block_on(trigger_cache_reload()).error(),
            "Failed to fetch all token metadata: no such table: tokens_metadata");
  set_pool_token_store_reads(nullptr);
  EXPECT_EQ(runtime::block_on(trigger_cache_reload()).error(), "Database pool not available");
  // Neither failure left the reload marked as running.
  set_pool_token_store_reads(store_);
  store_->all_metadata_failure.reset();
  EXPECT_TRUE(runtime::block_on(trigger_cache_reload()).ok());
  // A reload turned away by the flag also returns ok, so only the count proves that the last one
  // ran: one failed listing, none without a pool, one at the end.
  EXPECT_EQ(store_->all_metadata_reads, 2);
}

TEST_F(CacheReload, SecondRequestDuringAReloadReturnsAtOnceWithoutAScan) {
  store_->all_metadata_delay = std::chrono::seconds(5);
  auto first = runtime::spawn(trigger_cache_reload());
  // The first reload must be asleep inside its listing, with the flag set, before the second
  // request is made.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  quorvel::testing::LogCapture logs;
  EXPECT_TRUE(runtime::block_on(trigger_cache_reload()).ok());
  EXPECT_EQ(store_->all_metadata_reads, 1);
  EXPECT_TRUE(logs.contains("already in progress"));
  clock_.advance(std::chrono::seconds(5));
  EXPECT_TRUE(runtime::block_on(first.join()).ok());
  // Both events belong to the first reload; the request that was turned away sent none.
  EXPECT_EQ(events_of(*emitter_), (std::vector<std::string>{"cache-init-complete", "cache-cleared"}));
}

}  // namespace
}  // namespace quorvel::cache
