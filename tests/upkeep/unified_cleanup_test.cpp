/*
 * Tests the cleanup at two levels. The decision table hands decide_token_cleanup a record, the
 * rules and two fixed times, then compares the returned reason and the logged line. The pass tests
 * fill the fixture's database, token cache and activity file, let run_unified_cleanup finish, and
 * examine its result, the log and what is left in the cache. Both build the rules from four empty
 * arguments, so changed defaults show up as changed reasons.
 */
#include "upkeep/unified_cleanup.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <gmock/gmock.h>

#include "cache/token_cache.hpp"
#include "database/pool/global_pool.hpp"
#include "upkeep_fixture.hpp"

namespace quorvel::upkeep {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;
using testing::kMinute;
using testing::kNow;

constexpr std::int64_t kSecond = 1000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CleanupCase {
  const char* name;
  std::int64_t last_ago_ms;   // before now
  std::int64_t first_ago_ms;  // before now; 0 leaves first_transaction 0
  double score;
  double change;
  double volume;
  std::int64_t running_minutes;
  const char* reason;  // null: kept
  const char* line;    // the decision line
};

TEST(UnifiedCleanupDecision, TheRulesDecideInTheirOrder) {
  // Rows often sit on either side of a limit. Minutes are cut down to whole ones: 659 s before the
  // start is 10m, not over 10, so plain inactivity answers with 20m, while 660 s is 11m and goes.
  // BeforeEarly has the same 11m but only 4 minutes of uptime, so the start rule does not apply.
  // -50.04 prints as -50.0 yet is removed, as the comparison uses the unrounded figure. NaN is
  // never less than a limit, so neither the score nor the price rule removes that token.
  const CleanupCase cases[] = {
      {"Before10m59", 10 * kMinute + 659 * kSecond, 30 * kMinute, 50, 0, 0, 10, "Inactive too long: 20m > 1m",
       "💀 Token Before10 marked for removal: Inactive 20m > 1m"},
      {"Before11m", 10 * kMinute + 660 * kSecond, 30 * kMinute, 50, 0, 0, 10, "Already inactive 11m before app start",
       "💀 Token Before11 marked for removal: Already inactive 11m before app start (> 10m) - app running 10m"},
      {"BeforeEarly", 4 * kMinute + 660 * kSecond, 30 * kMinute, 50, 0, 0, 4, "Inactive too long: 15m > 1m",
       "💀 Token BeforeEa marked for removal: Inactive 15m > 1m"},
      {"NoFirstTx", 0, 0, 50, 0, 0, 10, nullptr, "🛡️ Token NoFirstT protected by age: 0m < 2m"},
      {"LowScore5", 5 * kMinute, 30 * kMinute, 3, 0, 0, 10, nullptr,
       " \uFE0F Token LowScore protected despite low score: Recent activity (5m ago)"},
      {"LowScore6", 6 * kMinute, 30 * kMinute, 3, 0, 0, 10, "Score too low: 3.0 < 5.0 (inactive 6m)",
       " 💀 Token LowScore marked for removal: Score 3.0 < 5.0 AND inactive 6m"},
      {"PriceAt", 0, 30 * kMinute, 50, -50.0, 0, 10, nullptr,
       "✅ Token PriceAt kept: Score=50.0, Price=-50.0%, Inactive=0m, Age=30m, InactiveBeforeApp=0m"},
      {"PriceBelow", 0, 30 * kMinute, 50, -50.04, 0, 10, "Price drop too severe: -50.0% < -50.0%",
       "💀 Token PriceBel marked for removal: Price drop -50.0% < -50.0%"},
      {"Good3", 3 * kMinute, 30 * kMinute, 7.0, 0, 0, 10, nullptr,
       "🛡️ Token Good3 protected by good score: Inactive 3m but score 7.0"},
      {"Good4", 4 * kMinute, 30 * kMinute, 7.0, 0, 0, 10, "Inactive too long: 4m > 1m",
       "💀 Token Good4 marked for removal: Inactive 4m > 1m"},
      {"Volume2", 2 * kMinute, 30 * kMinute, 6.9, 0, 60'000, 10, nullptr,
       "🛡️ Token Volume2 protected by high volume: Inactive 2m but volume 60000"},
      {"Volume3", 3 * kMinute, 30 * kMinute, 6.9, 0, 60'000, 10, "Inactive too long: 3m > 1m",
       "💀 Token Volume3 marked for removal: Inactive 3m > 1m"},
      {"NaNFigures", 0, 30 * kMinute, kNaN, kNaN, 0, 10, nullptr, "✅ Token NaNFigur kept: Score=nan, Price=nan%"},
  };
  const upkeep::CleanupRules rules = upkeep::CleanupRules::for_unified_cleanup({}, {}, {}, {});
  for (const auto& c : cases) {
    quorvel::testing::LogCapture log;
    records::TokenData token;
    token.mint = c.name;
    token.last_transaction = kNow - c.last_ago_ms;
    // 0 is passed on as an unset time, not turned into kNow; the NoFirstTx row expects the
    // decision to read it as an age of 0m, under the 2m minimum.
    token.first_transaction = c.first_ago_ms == 0 ? 0 : kNow - c.first_ago_ms;
    token.comprehensive_score = c.score;
    token.price_change_total = c.change;
    token.total_volume = c.volume;
    const auto reason = decide_token_cleanup(token, rules, kNow, kNow - c.running_minutes * kMinute);
    // An empty optional and a null `reason` both become "kept", so one comparison covers both
    // outcomes.
    EXPECT_EQ(reason.value_or("kept"), c.reason ? c.reason : "kept") << c.name;
    // A single matcher in ElementsAre also demands that the decision logs exactly one line under
    // this target.
    EXPECT_THAT(log.messages("quorvel_v2_lib::unified_cleanup"), ::testing::ElementsAre(::testing::StartsWith(c.line)))
        << c.name;
  }
}

class UnifiedCleanupPass : public testing::UpkeepTest {
 protected:
  void TearDown() override {
    // The file name is the same for every test, so a file left behind would be read by the next
    // pass in this data folder.
    fs::remove(last_activity_file());
    UpkeepTest::TearDown();
  }
  static fs::path last_activity_file() { return fs::path(std::getenv("QUORVEL_DATA_DIR")) / "last_activity.txt"; }
  runtime::Result<upkeep::CleanupResult> run() {
    return runtime::block_on(run_unified_cleanup(upkeep::CleanupRules::for_unified_cleanup({}, {}, {}, {})));
  }
};

// Each token takes a different path: Stale is removed, Traded is as old but held by its open
// trade, Active traded at kNow, and Lapsed has left the cache before the pass begins.
TEST_F(UnifiedCleanupPass, RemovesFromTheCacheOnlyAndSparesLiveTrades) {
  add_metadata("Stale");
  add_tx("Stale", 1.0, 20 * kMinute);
  cache_token("Stale", kNow - 20 * kMinute);
  cache_token("Traded", kNow - 20 * kMinute);
  add_trade_row("Traded", "open");
  cache_token("Active");
  cache_token("Lapsed", kNow - 20 * kMinute);
  cache::token_cache()->invalidate("Lapsed");  // tracked, but no longer cached

  const auto result = run();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->tokens_removed(), 1u);
  // Traded and Active; Lapsed has no cached record and counts as neither kept nor removed.
  EXPECT_EQ(result->tokens_kept, 2u);
  EXPECT_THAT(result->removal_reasons, ElementsAre(Pair("Stale", "Inactive too long: 20m > 1m")));
  EXPECT_TRUE(log_.contains("🔒 [UNIFIED-CLEANUP] Traded has open trades - PROTECTED from cleanup"));
  EXPECT_TRUE(log_.contains("🗑️ Removed token Stale from cache: Inactive too long: 20m > 1m"));
  EXPECT_FALSE(is_cached("Stale"));
  EXPECT_TRUE(is_cached("Traded"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata WHERE mint = 'Stale'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = 'Stale'"), 1);
  EXPECT_TRUE(events_->sent().empty());

  nlohmann::json answer = result->to_value();
  // The duration varies from run to run. The rest is fixed and nlohmann::json sorts object keys,
  // so the dump can be compared as text.
  answer.erase("execution_time_ms");
  EXPECT_EQ(answer.dump(),
            R"({"removal_reasons":[["Stale","Inactive too long: 20m > 1m"]],"rules_used":{)"
            R"("app_startup_grace_period_minutes":0,"cleanup_type":"Periodic","max_inactive_minutes":1,)"
            R"("max_price_drop_percent":-50.0,"min_age_before_cleanup_minutes":2,"min_score_threshold":5.0},)"
            R"("tokens_kept":2,"tokens_removed":1})");
}

TEST_F(UnifiedCleanupPass, AFailedTradeReadProtectsEveryToken) {
  cache_token("Stale", kNow - 20 * kMinute);
  // The open-trade query now fails. That must count as a possible open trade, so Stale is kept
  // although it is 20m inactive.
  sql("DROP TABLE trades");
  const auto result = run();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->tokens_removed(), 0u);
  EXPECT_EQ(result->tokens_kept, 1u);
  EXPECT_TRUE(log_.contains("⚠️ [UNIFIED-CLEANUP] Failed to check open trades for token Stale - SKIPPING for safety: "));
  EXPECT_TRUE(is_cached("Stale"));
}

TEST_F(UnifiedCleanupPass, WithoutAPoolNoTokenIsLookedAt) {
  cache_token("Stale", kNow - 20 * kMinute);
  // Unlike a failed query, which skips one token, a missing pool makes the whole pass return an
  // error.
  database::clear_database_pool();
  const auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "❌ No database pool available - ABORTING cleanup to protect open trades");
  EXPECT_TRUE(is_cached("Stale"));
}

TEST_F(UnifiedCleanupPass, TheLastActivityFileIsOnlyReported) {
  struct FileCase {
    std::optional<std::string> content;
    std::string line;
  };
  const FileCase cases[] = {
      {std::nullopt, "📄 last_activity.txt not found, using current time"},
      {"  1699999000 \n", "📖 Read last activity time: 1699999000"},
      {"soon", "📄 Invalid timestamp in last_activity.txt, using current time"},
  };
  for (const auto& c : cases) {
    fs::remove(last_activity_file());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // run() reads the file.
    if (c.content) std::ofstream(last_activity_file()) << *c.content;
    log_.clear();
    ASSERT_TRUE(run().ok());
    EXPECT_TRUE(log_.contains(c.line)) << c.line;
  }
  // The log was cleared at the start of the last round, so this line comes from the "soon" case,
  // where LastActivity falls back to kNow.
  EXPECT_TRUE(log_.contains("🧹 [CLEANUP] Type: Periodic, Now: 1700000000000, LastActivity: 1700000000000, AppStart: "));
}

}  // namespace
}  // namespace quorvel::upkeep
