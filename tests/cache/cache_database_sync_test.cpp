/*
 * Runs synchronize_cache_with_database() over the fake store and checks what is left in the token
 * cache and in TRACKED_MINTS. The tests prepare the store's trades or failures, cache tokens, run
 * the sync once and then compare its count or error with both places. A tracked token is removed
 * only when the store answers and has no trades for it. A failed read, an empty set or a missing
 * pool removes nothing.
 */
#include "cache/cache_database_sync.hpp"

#include <gtest/gtest.h>

#include "cache_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvel::cache {
namespace {

using CacheDatabaseSync = testing::CacheStoreTest;

// The read guard is a temporary, so it is released before the next call that may have to write the
// set.
bool tracked(const std::string& mint) { return runtime::block_on(TRACKED_MINTS.read())->contains(mint); }

TEST_F(CacheDatabaseSync, RemovesTrackedTokensWithoutStoredTradesAndKeepsTheRest) {
  store_->transactions["KEPT1111xyz"] = {testing::trade("KEPT1111xyz", "buy", 1.0, 1.0, 1)};
  cache_token("KEPT1111xyz", 20.0);
  cache_token("GONE1111xyz", 40.0);
  // Cached but not tracked: never checked, so never removed.
  token_cache()->insert("LOOSE111xyz", records::TokenData{});

  quorvel::testing::LogCapture logs;
  const auto removed = runtime::block_on(synchronize_cache_with_database());
  ASSERT_TRUE(removed.ok()) << removed.error();
  // Three tokens are cached but two are tracked, and of those only GONE1111xyz has no trades.
  EXPECT_EQ(*removed, 1u);
  EXPECT_TRUE(logs.contains("INFO  quorvel_v2_lib::cache::token_cache] 🔄 [CACHE-SYNC] Starting forced "
                            "cache-database synchronization"));
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::cache::token_cache] 🧹 [CACHE-SYNC] Removing orphaned token "
                            "GONE1111 (no DB transactions)"));
  EXPECT_FALSE(runtime::block_on(get_cached_token("GONE1111xyz")));
  EXPECT_FALSE(tracked("GONE1111xyz"));
  EXPECT_TRUE(runtime::block_on(get_cached_token("KEPT1111xyz")));
  EXPECT_TRUE(tracked("KEPT1111xyz"));
  EXPECT_TRUE(token_cache()->get("LOOSE111xyz"));
  // The sync stays silent even after a removal; the refresh event comes from
  // verify_cache_db_sync().
  EXPECT_TRUE(emitter_->sent().empty());
  // Both tracked mints are checked in a single store read, not one read per mint.
  EXPECT_EQ(store_->stored_mints_reads, 1);
}

TEST_F(CacheDatabaseSync, AFailedCheckKeepsEveryTokenAndNamesEach) {
  // Only one mint is set to fail, but the shared read fails as a whole, so GONE1111xyz must
  // survive as well.
  store_->transaction_failures["FAIL1111xyz"] = "database is locked";
  cache_token("FAIL1111xyz", 30.0);
  cache_token("GONE1111xyz", 40.0);

  quorvel::testing::LogCapture logs;
  const auto removed = runtime::block_on(synchronize_cache_with_database());
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(*removed, 0u);
  for (const char* kept : {"FAIL1111xyz", "GONE1111xyz"}) {
    EXPECT_TRUE(logs.contains(std::string("⚠️ [CACHE-SYNC] Error checking token ") + std::string(kept).substr(0, 8) +
                              ": database is locked"))
        << kept;
    EXPECT_TRUE(runtime::block_on(get_cached_token(kept))) << kept;
    EXPECT_TRUE(tracked(kept)) << kept;
  }
}

TEST_F(CacheDatabaseSync, AnEmptyTrackedSetRemovesNothing) {
  const auto removed = runtime::block_on(synchronize_cache_with_database());
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 0u);
}

TEST_F(CacheDatabaseSync, WithoutAPoolNothingIsRemoved) {
  set_pool_token_store_reads(nullptr);
  cache_token("GONE1111xyz", 40.0);
  const auto removed = runtime::block_on(synchronize_cache_with_database());
  // Unlike a failed check, which still returns ok with a count of 0, a missing pool is an error
  // for the caller.
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "Database pool not available");
  EXPECT_TRUE(runtime::block_on(get_cached_token("GONE1111xyz")));
}

}  // namespace
}  // namespace quorvel::cache
