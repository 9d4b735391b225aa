/*
 * Exercises refreshing the radar cache and reading its statistics, partly by direct calls and
 * partly by command name through the fixture's helpers. A refresh is judged by its result text, by
 * the cache it leaves behind and by what reaches events_. For the failing refresh the cache loses
 * its store first, so there is nothing to load from.
 */
#include "radar/cache_commands.hpp"

#include <gtest/gtest.h>

#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/token_panel_fixture.hpp"

namespace quorvel::radar {
namespace {

using nlohmann::json;
using CacheCommands = testing::TokenPanelTest;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

TEST_F(CacheCommands, RefreshReloadsThenAnnouncesTheStatistics) {
  // add_metadata takes a point in time, add_trade an age in milliseconds: here one second and one
  // minute before now.
  add_metadata("Listed11", now_ - 1'000);
  add_trade("Listed11", 60'000);
  const auto refreshed = runtime::block_on(refresh_radar_cache(events_));
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(refreshed.value(), "Cache refreshed successfully");
  EXPECT_TRUE(is_cached("Listed11"));

  const auto sent = events_->sent();
  ASSERT_EQ(::quorvel::testing::event_names(sent), (std::vector<std::string>{"cache-refreshed"}));
  const json& payload = sent[0].value;
  EXPECT_EQ(payload["action"], "cache_refreshed");
  EXPECT_EQ(payload["source"], cache::kTokenCacheSource);
  // One live token was stored, so statistics taken before the reload would show 0 here.
  EXPECT_EQ(payload["cache_stats"]["entry_count"], 1) << "read after the reload";
  EXPECT_TRUE(payload["timestamp"].is_number_integer());
}

TEST_F(CacheCommands, AFailedRefreshSaysWhyAndSendsNothing) {
  cache::set_pool_token_store_reads(nullptr);
  const auto refreshed = runtime::block_on(refresh_radar_cache(events_));
  ASSERT_FALSE(refreshed.ok());
  EXPECT_EQ(refreshed.error(), "Failed to initialize token cache: Database pool not available");
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(CacheCommands, StatisticsOfAnEmptyCacheAndAnUntouchedFilter) {
  const json stats = call("get_cache_stats")["ok"];
  EXPECT_EQ(stats["cache_type"], cache::kTokenCacheType);
  for (const char* key : {"entry_count", "weighted_size", "hit_count", "miss_count", "eviction_count"}) {
    EXPECT_EQ(stats[key], 0) << key;
  }

  ::quorvel::testing::LogCapture logs;
  // The whole object is compared, so a key added to or lost from the answer fails here too.
  EXPECT_EQ(call("get_anti_clone_stats"), ok({{"detection_window_hours", 2},
                                              {"protection_enabled", true},
                                              {"total_clones_blocked", 0},
                                              {"total_clones_detected", 0},
                                              {"total_original_tokens", 0}}));
  EXPECT_TRUE(logs.contains("📊 Anti-Clone Stats: 0 originals, 0 clones blocked"));
  EXPECT_EQ(text("request_radar_snapshot"), "null");
}

}  // namespace
}  // namespace quorvel::radar
