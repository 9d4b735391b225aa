/*
 * Tests the two halves of token cleanup: a preview that names removal candidates among the cached
 * tokens, and a command that deletes database tokens beyond a target count and then rebuilds the
 * cache. The preview tests place records straight into the cache and reach the database through
 * the global App, while the cleanup tests seed real rows and swap the global pool or the cache's
 * reader to make single steps fail. Commands are run by name with JSON arguments and answer with
 * an ok or err value.
 */
#include "radar/token_cleanup.hpp"

#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/token_panel_fixture.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::radar {
namespace {

using nlohmann::json;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// cache_figures counts ages back from this instant, so a test that checks exact ages must pin the
// wall clock to it.
constexpr std::int64_t kNow = 1'767'225'600'000;
constexpr std::int64_t kMinute = 60'000;

class TokenCleanup : public testing::TokenPanelTest {
 protected:
  // The App is global and would outlive the test; left in place, it would break the preview test
  // that expects a null db_preview because no App is set.
  void TearDown() override {
    app_access::clear_global_app();
    TokenPanelTest::TearDown();
  }
  // The pool is taken by value, so passing *pool_ leaves the fixture's own pool usable. A later
  // call replaces the App set before.
  void publish_app(database::DatabasePool pool) {
    app::App app;
    app.db_pool = std::make_shared<database::DatabasePool>(std::move(pool));
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  // A negative inactive_ms puts the last transaction after kNow.
  void cache_figures(const std::string& mint, std::int64_t inactive_ms, double score, double change) {
    records::TokenData t;
    t.mint = mint;
    t.symbol = "S" + mint.substr(0, 3);
    t.last_transaction = kNow - inactive_ms;
    t.comprehensive_score = score;
    t.price_change_total = change;
    runtime::block_on(cache::insert_cached_token(mint, t));
  }
};

TEST_F(TokenCleanup, PreviewJudgesEachTokenByItsFigures) {
  runtime::ManualWallClock wall(kNow);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* mint;
    std::int64_t inactive_ms;
    double score;
    double change;
    const char* reason;  // null: no candidate
    std::int64_t minutes;
  };
  // The rows sit on either side of each limit. With a score of 14.9, 660,000 ms is 11 whole
  // minutes and qualifies, while 659,999 ms is one millisecond short and does not; a score of
  // exactly 15.0 is not low. Long inactivity needs 46 full minutes, so 45:59 is kept. LongLowS
  // meets two rules and must report the low score, whereas a NaN score fails that comparison and
  // falls through to long inactivity. A transaction in the future never qualifies, however bad its
  // figures.
  const std::vector<Case> cases = {
      {"LowExact", 660'000, 14.9, 0.0, "Low score + inactive", 11},
      {"LowShort", 659'999, 14.9, 0.0, nullptr, 0},
      {"Fifteen1", 11 * kMinute, 15.0, 0.0, nullptr, 0},
      {"Long4559", 45 * kMinute + 59'000, 50.0, 0.0, nullptr, 0},
      {"Long46m1", 46 * kMinute, 50.0, 0.0, "Long inactivity", 46},
      {"LongLowS", 46 * kMinute, 10.0, 0.0, "Low score + inactive", 46},
      {"LongNanS", 46 * kMinute, nan, 0.0, "Long inactivity", 46},
      {"Drop6m11", 6 * kMinute, 40.0, -75.0, "Heavy price drop", 6},
      {"DropSixt", 6 * kMinute, 40.0, -60.0, nullptr, 0},
      {"Drop5m59", 5 * kMinute + 59'000, 40.0, -75.0, nullptr, 0},
      {"Future11", -kMinute, 1.0, -90.0, nullptr, 0},
  };
  for (const auto& c : cases) cache_figures(c.mint, c.inactive_ms, c.score, c.change);

  const json preview = runtime::block_on(get_cleanup_preview());
  const json& analysis = preview["cache_analysis"];
  EXPECT_EQ(analysis["total_cached"], cases.size());
  EXPECT_TRUE(preview["db_preview"].is_null()) << "no App, so no pool to ask";
  EXPECT_EQ(preview["timestamp"], kNow);

  std::map<std::string, json> entries;
  for (const auto& entry : analysis["tokens_to_remove"]) entries[entry["mint"]] = entry;
  // The map merges entries with the same mint, so equal counts also show that no token was listed
  // twice.
  EXPECT_EQ(analysis["removal_count"], entries.size());
  for (const auto& c : cases) {
    // Entries are looked up by the first eight characters of the mint. The mints above are exactly
    // eight long and all differ, so none can hide another.
    const std::string shown = std::string(c.mint).substr(0, 8);
    if (!c.reason) {
      EXPECT_FALSE(entries.contains(shown)) << c.mint;
      continue;
    }
    ASSERT_TRUE(entries.contains(shown)) << c.mint;
    const json& entry = entries[shown];
    EXPECT_EQ(entry["reason"], c.reason) << c.mint;
    EXPECT_EQ(entry["minutes_inactive"], c.minutes) << c.mint;
    EXPECT_EQ(entry["symbol"], "S" + std::string(c.mint).substr(0, 3)) << c.mint;
    EXPECT_EQ(entry.size(), 6u);
  }
  // JSON has no NaN and the library writes it as null, so the check is made on the dumped text.
  EXPECT_EQ(entries["LongNanS"]["score"].dump(), "null");
}

TEST_F(TokenCleanup, PreviewAsksTheDatabaseThroughTheApp) {
  EXPECT_EQ(call("get_cleanup_preview")["ok"]["cache_analysis"],
            (json{{"removal_count", 0}, {"tokens_to_remove", json::array()}, {"total_cached", 0}}));
  publish_app(*pool_);
  // An empty array means the database was asked and found nothing, unlike the null given when it
  // could not be asked.
  EXPECT_EQ(call("get_cleanup_preview")["ok"]["db_preview"], json::array());

  // A database that does not answer leaves the cache's side of the preview.
  cache_figures("Inactive", 46 * kMinute, 50.0, 0.0);
  publish_app(database::testing::pool_without_workers());
  ::quorvel::testing::LogCapture log;
  const json preview = call("get_cleanup_preview")["ok"];
  EXPECT_TRUE(preview["db_preview"].is_null());
  EXPECT_EQ(preview["cache_analysis"]["total_cached"], 1);
  EXPECT_TRUE(log.contains("WARN  quorvel_v2_lib::modules::commands] Failed to get DB cleanup preview: Database pool "
                           "disconnected"));
}

// Good is the only ranked token (five buyers, a score, traded now); Poor
// is not ranked, and neither is Held, whose open trade keeps it.
class BestTokenCleanup : public TokenCleanup {
 protected:
  // Stray111 gets a cache entry but no metadata row, so a reload from the database cannot bring it
  // back; its absence afterwards proves the cache was emptied.
  void SetUp() override {
    TokenCleanup::SetUp();
    for (const char* mint : {"Good", "Poor", "Held"}) add_metadata(mint, now_ - 1'000);
    std::string trades = "BEGIN;";
    // Each row has its own signature and buyer, which gives Good five distinct buyers.
    for (int i = 0; i < 5; ++i) {
      trades += "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
                "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp, "
                "comprehensive_score) VALUES ('Good" +
                std::to_string(i) + "', 'Good', 'Buyer" + std::to_string(i) +
                "', 'buy', 1000, 1, 1, 1, 0.00003, 30, 'pump', " + std::to_string(now_ - 60'000) + ", 50);";
    }
    sql(trades + "COMMIT;");
    add_trade("Poor", 60'000);
    add_trade("Held", 60'000);
    sql(::quorvel::testing::insert_trade_sql("open1", {{"mint", "'Held'"}}));
    cache_token("Stray111", 10.0);
  }
};

// The target is 1 yet two tokens remain: Good takes the one place, Held stays because of its open
// trade, and only Poor is deleted.
TEST_F(BestTokenCleanup, KeepsTheBestAndTokensWithOpenTradesThenReloadsTheCache) {
  EXPECT_EQ(call("cleanup_database_to_best_tokens", {{"targetCount", 1}}),
            ok("Smart cleanup completed: 1 tokens deleted, 2 remaining"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata WHERE mint = 'Poor'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = 'Poor'"), 0);
  EXPECT_FALSE(is_cached("Stray111")) << "emptied";
  EXPECT_TRUE(is_cached("Good")) << "reloaded";
  EXPECT_TRUE(is_cached("Held"));
}

TEST_F(BestTokenCleanup, AReloadThatFailsAfterTheCleanupLeavesTheCacheEmptyAndTheAnswerUnchanged) {
  // Without a reader the reload fails, but by then the rows are deleted and the cache is emptied.
  // The failure is only logged, so the command still answers ok.
  cache::set_pool_token_store_reads(nullptr);
  ::quorvel::testing::LogCapture log;
  EXPECT_EQ(call("cleanup_database_to_best_tokens", {{"targetCount", 1}}),
            ok("Smart cleanup completed: 1 tokens deleted, 2 remaining"));
  EXPECT_TRUE(log.contains("WARN  quorvel_v2_lib::commands::radar] Failed to reinitialize cache after cleanup: "));
  EXPECT_FALSE(is_cached("Stray111"));
  EXPECT_FALSE(is_cached("Good"));
}

TEST_F(BestTokenCleanup, TargetsThatKeepEveryTokenStillRebuildTheCache) {
  // Three tokens are stored, so 10 is above the total and 3 equals it; 0 deletes nothing rather
  // than everything. Stray111 is cached again each round because the round before removed it.
  for (const int target : {10, 3, 0}) {
    cache_token("Stray111", 10.0);
    EXPECT_EQ(call("cleanup_database_to_best_tokens", {{"targetCount", target}}),
              ok("Smart cleanup completed: 0 tokens deleted, 3 remaining"))
        << target;
    EXPECT_FALSE(is_cached("Stray111")) << target;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 3);
}

TEST_F(BestTokenCleanup, AFailedDatabaseStepLeavesTheCacheAlone) {
  database::set_database_pool(database::testing::pool_without_workers());
  EXPECT_EQ(call("cleanup_database_to_best_tokens", {{"targetCount", 1}}),
            err("Database cleanup failed: Database pool disconnected"));
  // The cache is cleared only after the database step succeeds, so the stray entry is still there.
  EXPECT_TRUE(is_cached("Stray111"));
  database::clear_database_pool();
  EXPECT_EQ(call("cleanup_database_to_best_tokens", {{"targetCount", 1}}), err("Database not available"));
  // No pool is set at this point, yet the answer is about the argument: the target is checked
  // before the database is looked up. Negative, fractional and text values are all refused.
  for (const json& target : {json(-1), json(1.5), json("1")}) {
    const json answer = call("cleanup_database_to_best_tokens", {{"targetCount", target}});
    ASSERT_TRUE(answer.contains("err")) << target;
    EXPECT_EQ(answer["err"].get<std::string>().rfind("invalid args `targetCount`", 0), 0u) << answer;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 3);
}

}  // namespace
}  // namespace quorvel::radar
