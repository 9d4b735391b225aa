/*
 * Tests the cached token list that is checked against the database before it is handed out.
 * Validation takes the tracked mints, looks up their records, asks the store once which mints have
 * trades, removes those without any and returns the rest with the highest score first. When the
 * database cannot answer, or there is no pool, the records are all returned and a warning is
 * logged. The set of tracked mints must stay free for writers while the store is working.
 */
#include "cache/cached_token_list.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "cache_fixture.hpp"
#include "runtime/spawn.hpp"
#include "support/log_capture.hpp"

namespace quorvel::cache {
namespace {

// Leaves the order alone, so the comparisons below check the sorting as well as the contents.
std::vector<std::string> mints_of(const std::vector<records::TokenData>& tokens) {
  std::vector<std::string> mints;
  for (const auto& t : tokens) mints.push_back(t.mint);
  return mints;
}

using ValidatedList = testing::CacheStoreTest;

TEST_F(ValidatedList, WithoutPoolEveryRecordHighestScoreFirst) {
  cache::set_pool_token_store_reads(nullptr);
  cache_token("LOW11111", 10.0);
  cache_token("HIGH1111", 90.0);
  cache_token("MID11111", 50.0);
  quorvel::testing::LogCapture logs;
  const auto tokens = runtime::block_on(get_all_cached_tokens_validated());
  EXPECT_EQ(mints_of(tokens), (std::vector<std::string>{"HIGH1111", "MID11111", "LOW11111"}));
  EXPECT_TRUE(logs.contains(
      "⚠️ [CACHE-SYNC] Database pool not available, returning all cached tokens without validation"));
}

TEST_F(ValidatedList, MintWithoutTradesIsDroppedAndRemoved) {
  store_->transactions["KEPT1111xyz"] = {testing::trade("KEPT1111xyz", "buy", 1.0, 1.0, 1)};
  store_->transactions["ALSO1111xyz"] = {testing::trade("ALSO1111xyz", "buy", 1.0, 1.0, 1)};
  cache_token("KEPT1111xyz", 20.0);
  cache_token("ALSO1111xyz", 30.0);
  cache_token("GONE1111xyz", 99.0);
  // A tracked mint whose record was invalidated is skipped and forgotten.
  cache_token("STALE111xyz", 50.0);
  token_cache()->invalidate("STALE111xyz");

  quorvel::testing::LogCapture logs;
  const auto validated = runtime::block_on(validate_cached_tokens());
  // Scores 30 and 20 put ALSO1111xyz first; GONE1111xyz, with 99, would have led the list had it
  // been kept.
  EXPECT_EQ(mints_of(validated.tokens), (std::vector<std::string>{"ALSO1111xyz", "KEPT1111xyz"}));
  // STALE111xyz is forgotten too but not counted, since it had no record left to remove.
  EXPECT_EQ(validated.removed, 1u);
  EXPECT_TRUE(logs.contains("🧹 [CACHE-SYNC] Token GONE1111 in cache but no DB transactions - will be removed"));
  EXPECT_TRUE(logs.contains("🧹 [CACHE-SYNC] Removing 1 orphaned tokens from cache"));
  EXPECT_FALSE(runtime::block_on(get_cached_token("GONE1111xyz")));
  EXPECT_FALSE(runtime::block_on(TRACKED_MINTS.read())->contains("GONE1111xyz"));
  EXPECT_FALSE(runtime::block_on(TRACKED_MINTS.read())->contains("STALE111xyz"));
  // One read for all the mints, the lapsed one not among them.
  EXPECT_EQ(store_->stored_mints_reads, 1);
}

TEST_F(ValidatedList, AFailedCheckKeepsEveryRecordAndNamesEach) {
  store_->transaction_failures["FAIL1111xyz"] = "database is locked";
  cache_token("FAIL1111xyz", 30.0);
  cache_token("GONE1111xyz", 99.0);

  quorvel::testing::LogCapture logs;
  const auto validated = runtime::block_on(validate_cached_tokens());
  // The error set for one mint fails the shared read, so GONE1111xyz stays although it has no
  // trades, and its 99 sorts before 30.
  EXPECT_EQ(mints_of(validated.tokens), (std::vector<std::string>{"GONE1111xyz", "FAIL1111xyz"}));
  EXPECT_EQ(validated.removed, 0u);
  EXPECT_TRUE(logs.contains("⚠️ [CACHE-SYNC] Failed to check DB for token FAIL1111: database is locked"));
  EXPECT_TRUE(logs.contains("⚠️ [CACHE-SYNC] Failed to check DB for token GONE1111: database is locked"));
}

TEST_F(ValidatedList, InsertsAreNotHeldUpWhileTheDatabaseAnswers) {
  store_->transactions["SLOW1111xyz"] = {testing::trade("SLOW1111xyz", "buy", 1.0, 1.0, 1)};
  store_->transactions_delay = std::chrono::seconds(1);
  cache_token("SLOW1111xyz", 20.0);
  auto validating = runtime::spawn(validate_cached_tokens());
  // Waits until the validation sleeps inside the store's delayed answer; before that the lock
  // check would prove nothing.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  // Succeeds only if the validation holds no guard on the set while it waits. The guard gained
  // here is a temporary and is dropped at once, so the validation can go on.
  EXPECT_TRUE(TRACKED_MINTS.try_write());
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(mints_of(runtime::block_on(validating.join()).value().tokens), (std::vector<std::string>{"SLOW1111xyz"}));
}

}  // namespace
}  // namespace quorvel::cache
