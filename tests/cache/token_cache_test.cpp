#include "cache/token_cache.hpp"

#include <chrono>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "support/log_capture.hpp"

namespace quorvel::cache {
namespace {

records::TokenData token(const std::string& mint, double score = 0.0) {
  records::TokenData t;
  t.mint = mint;
  t.comprehensive_score = score;
  return t;
}

TrackedMints tracked() { return *runtime::block_on(TRACKED_MINTS.read()); }

class TokenCacheOps : public ::testing::Test {
 protected:
  void SetUp() override { runtime::block_on(clear_token_cache()); }
  void TearDown() override { runtime::block_on(clear_token_cache()); }
  runtime::ScopedRuntime runtime_;
};

TEST_F(TokenCacheOps, InsertReplacesAndTracksTheMint) {
  runtime::block_on(insert_cached_token("A", token("A", 1.0)));
  runtime::block_on(insert_cached_token("A", token("A", 2.0)));
  const auto cached = runtime::block_on(get_cached_token("A"));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->comprehensive_score, 2.0);
  EXPECT_EQ(tracked(), TrackedMints{"A"});
  EXPECT_FALSE(runtime::block_on(get_cached_token("B")));
}

TEST_F(TokenCacheOps, RemoveDropsRecordAndMintAndIgnoresUnknownMints) {
  runtime::block_on(insert_cached_token("A", token("A")));
  runtime::block_on(insert_cached_token("B", token("B")));
  runtime::block_on(remove_cached_token("A"));
  runtime::block_on(remove_cached_token("unknown"));
  EXPECT_FALSE(runtime::block_on(get_cached_token("A")));
  EXPECT_TRUE(runtime::block_on(get_cached_token("B")));
  EXPECT_EQ(tracked(), TrackedMints{"B"});
}

TEST_F(TokenCacheOps, InvalidateDropsTheRecordOnlyAndPrintsTheShortMint) {
  runtime::block_on(insert_cached_token("ABCDEFGHIJKLMNOP", token("ABCDEFGHIJKLMNOP")));
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(runtime::block_on(invalidate_cached_token("ABCDEFGHIJKLMNOP")).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "🔄 [CACHE] Invalidated cache for token ABCDEFGH\n");
  EXPECT_FALSE(runtime::block_on(get_cached_token("ABCDEFGHIJKLMNOP")));
  EXPECT_EQ(tracked(), TrackedMints{"ABCDEFGHIJKLMNOP"});
}

TEST_F(TokenCacheOps, ClearEmptiesCacheAndTrackedSetSilently) {
  runtime::block_on(insert_cached_token("A", token("A")));
  runtime::block_on(insert_cached_token("B", token("B")));
  quorvel::testing::LogCapture logs;
  runtime::block_on(clear_token_cache());
  EXPECT_TRUE(logs.messages("quorvel_v2_lib::cache::token_cache").empty());
  EXPECT_FALSE(runtime::block_on(get_cached_token("A")));
  EXPECT_TRUE(tracked().empty());
  EXPECT_EQ(token_cache()->entry_count(), 0u);
}

TEST_F(TokenCacheOps, StatsHaveExactlyTheirKeys) {
  runtime::block_on(insert_cached_token("A", token("A")));
  runtime::block_on(get_cached_token("A"));
  const std::int64_t before = runtime::synced_now_ms();
  const auto stats = runtime::block_on(get_token_cache_stats());
  const nlohmann::json expected_keys = {"cache_type", "entry_count",    "eviction_count", "hit_count",
                                        "miss_count", "timestamp",      "weighted_size"};
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& [key, value] : stats.items()) keys.push_back(key);
  EXPECT_EQ(keys, expected_keys);
  EXPECT_EQ(stats["cache_type"], kTokenCacheType);
  EXPECT_EQ(stats["entry_count"], 1);
  EXPECT_EQ(stats["weighted_size"], 1);
  for (const char* zero : {"hit_count", "miss_count", "eviction_count"}) EXPECT_EQ(stats[zero], 0) << zero;
  EXPECT_TRUE(stats["timestamp"].is_number_integer());
  EXPECT_GE(stats["timestamp"].get<std::int64_t>(), before);
}

TEST(TokenCacheMap, RecordsExpireAfterTheirTimeToLive) {
  runtime::ManualClock clock;
  TokenCache cache(100, std::chrono::minutes(10));
  cache.insert("A", token("A"));
  clock.advance(std::chrono::minutes(6));
  cache.insert("B", token("B"));
  clock.advance(std::chrono::minutes(5));
  EXPECT_FALSE(cache.get("A"));
  EXPECT_TRUE(cache.get("B"));
  EXPECT_EQ(cache.entry_count(), 1u);
  // A new write starts the time again.
  cache.insert("B", token("B", 3.0));
  clock.advance(std::chrono::minutes(9));
  EXPECT_EQ(cache.get("B")->comprehensive_score, 3.0);
}

TEST(TokenCacheMap, StaysWithinItsCapacity) {
  TokenCache cache(32);
  for (int i = 0; i < 1'000; ++i) cache.insert("mint" + std::to_string(i), token("m"));
  EXPECT_LE(cache.entry_count(), 32u);
  EXPECT_TRUE(cache.get("mint999"));
  EXPECT_FALSE(cache.get("mint0"));
}

// The ranking the buying pass walks: live records at or above the floor,
// best first, equal scores in write order, following every write, removal,
// expiry and eviction; a score that is not a number is never ranked.
TEST(TokenCacheMap, RanksTheLiveRecordsAtOrAboveAFloorBestFirstInWriteOrder) {
  const auto ranked = [](const TokenCache& cache) {
    std::string shown;
    for (const auto& [mint, score] : cache.ranked_at_least(20.0)) shown += mint + "=" + std::to_string(int(score)) + " ";
    return shown;
  };
  runtime::ManualClock clock;
  TokenCache cache(64, std::chrono::minutes(10));
  cache.insert("Late", token("Late", 50.0));
  for (const char* mint : {"TieA", "TieB", "TieC"}) cache.insert(mint, token(mint, 40.0));
  cache.insert("Floor", token("Floor", 20.0));
  cache.insert("Under", token("Under", 19.9));
  cache.insert("NaN", token("NaN", std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(ranked(cache), "Late=50 TieA=40 TieB=40 TieC=40 Floor=20 ");

  cache.insert("TieA", token("TieA", 40.0));  // written again: last of its score
  cache.insert("Under", token("Under", 60.0));
  cache.insert("Late", token("Late", 10.0));
  EXPECT_TRUE(cache.invalidate("TieC"));
  EXPECT_EQ(ranked(cache), "Under=60 TieB=40 TieA=40 Floor=20 ");

  clock.advance(std::chrono::minutes(6));
  cache.insert("Fresh", token("Fresh", 30.0));
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(ranked(cache), "Fresh=30 ");
  cache.invalidate_all();
  EXPECT_EQ(ranked(cache), "");

  TokenCache small(16);
  for (int i = 0; i < 100; ++i) small.insert("mint" + std::to_string(i), token("m", 30.0));
  EXPECT_EQ(small.ranked_at_least(20.0).size(), small.entry_count());
}

TEST(TokenCacheMap, InvalidateAnswersWhetherARecordWasThere) {
  TokenCache cache;
  cache.insert("A", token("A"));
  EXPECT_TRUE(cache.invalidate("A"));
  EXPECT_FALSE(cache.invalidate("A"));
}

}  // namespace
}  // namespace quorvel::cache
