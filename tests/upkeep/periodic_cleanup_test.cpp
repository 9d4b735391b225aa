/*
 * Runs the cleanup pass against a real schema with a fixed present time and checks which tokens it
 * removes, which it keeps and why. A pass goes through early exits for uptime, a missing pool and
 * an empty cache before it judges tokens, and a removal then shows in the database, the cache and
 * one event. The loop tests move a fake clock and count passes by a warning. Log lines serve as
 * the record of each decision, so their wording is part of what is tested.
 */
#include "upkeep/periodic_cleanup.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "app_access/state.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "upkeep_fixture.hpp"

namespace quorvel::upkeep {
namespace {

using testing::kMinute;
using testing::kNow;

class PeriodicCleanupPass : public testing::UpkeepTest {
 protected:
  // A stored token first traded `first_ms` and last traded `last_ms` ago, at
  // the prices first 1.0, last `last_price`, and cached.
  void token(const std::string& mint, std::int64_t first_ms, std::int64_t last_ms, double last_price = 1.0) {
    add_metadata(mint);
    add_tx(mint, 1.0, first_ms);
    add_tx(mint, last_price, last_ms);
    cache_token(mint);
  }
  std::string metadata_mints() {
    // The inner query sorts by mint, so one string comparison covers the whole table.
    return text("SELECT group_concat(mint, ' ') FROM (SELECT mint FROM tokens_metadata ORDER BY mint)");
  }
  // Returns the first keep or remove line for the mint, or an empty string when no such line was
  // logged. The blank after the mint stops a shorter name from matching a longer one, as Idle18
  // would match Idle180.
  std::string decision_of(const std::string& mint) {
    for (const auto& line : log_.lines()) {
      const std::size_t at = line.find("] ");
      // Cuts off the line's leading part up to the first closing bracket and blank, so the text
      // begins with the verdict.
      const std::string text = line.substr(at + 2);
      if ((text.rfind("🗑️ REMOVE " + mint + " ", 0) == 0) || (text.rfind("✅ KEEP " + mint + " ", 0) == 0)) return text;
    }
    return "";
  }
};

TEST_F(PeriodicCleanupPass, JudgesEveryStoredTokenByTheDatabaseAlone) {
  // One millisecond short of two minutes, which the log rounds down to 1min. The open trade added
  // next does not change the message, because the age is what gets reported.
  token("Fresh", 119'999, 0);
  add_trade_row("Fresh", "open");
  // Exactly 120000 ms is old enough to be judged; the protection of new tokens ends at two full
  // minutes.
  token("Grown", 120'000, 0);
  // Idle time counts in whole minutes, rounded down: 179 s gives 2 and the token stays, while 180
  // s gives 3 and the next token goes.
  token("Idle179", 10 * kMinute, 179'000);
  token("Idle180", 10 * kMinute, 180'000);
  // A fall from 1.0 to 0.5 is exactly -50% and still passes. The next token, at 0.4996, has lost
  // 50.04%: it prints as -50.0% too but is removed, so the comparison uses the unrounded value.
  token("Half", 10 * kMinute, 0, 0.5);
  token("Fallen", 10 * kMinute, 0, 0.4996);
  // Breaks both rules; the idle time is the reason that gets logged.
  token("IdleFall", 10 * kMinute, 5 * kMinute, 0.1);
  token("Traded", 10 * kMinute, 30 * kMinute);
  // Both of its transactions are at least ten minutes old, so this trade is what keeps the token.
  // A partial trade protects it like an open one.
  add_trade_row("Traded", "partial");
  // With no transactions, the metadata time has to supply both the age and the last activity, five
  // minutes each.
  add_metadata("NoTx", kNow - 5 * kMinute);
  cache_token("NoTx");

  runtime::block_on(run_simple_cleanup());

  EXPECT_TRUE(log_.contains("🛡️ [PROTECTED] Fresh is too new (1min old) - protecting from cleanup"));
  EXPECT_EQ(decision_of("Grown"), "✅ KEEP Grown | 0.0% (DB) | Age:2min (DB) | LastTX:0min (DB) | Reason: meets criteria");
  EXPECT_EQ(decision_of("Idle179"),
            "✅ KEEP Idle179 | 0.0% (DB) | Age:10min (DB) | LastTX:2min (DB) | Reason: meets criteria");
  EXPECT_EQ(decision_of("Idle180"),
            "🗑️ REMOVE Idle180 | 0.0% (DB) | Age:10min (DB) | LastTX:3min (DB) | Reason: No tx for 3min (DB check)");
  EXPECT_EQ(decision_of("Half"),
            "✅ KEEP Half | -50.0% (DB) | Age:10min (DB) | LastTX:0min (DB) | Reason: meets criteria");
  EXPECT_EQ(decision_of("Fallen"),
            "🗑️ REMOVE Fallen | -50.0% (DB) | Age:10min (DB) | LastTX:0min (DB) | Reason: Price drop -50.0% (DB check)");
  EXPECT_EQ(decision_of("IdleFall"), "🗑️ REMOVE IdleFall | -90.0% (DB) | Age:10min (DB) | LastTX:5min (DB) | "
                                     "Reason: No tx for 5min (DB check)");
  EXPECT_TRUE(log_.contains("🔒 [PROTECTED] Traded has open trades - NEVER REMOVE regardless of rules"));
  EXPECT_TRUE(log_.contains("⚠️ [CLEANUP] No transactions found for token NoTx - using metadata timestamp"));
  EXPECT_EQ(decision_of("NoTx"),
            "🗑️ REMOVE NoTx | 0.0% (DB) | Age:5min (DB) | LastTX:5min (DB) | Reason: No tx for 5min (DB check)");
  EXPECT_TRUE(log_.contains(" [CLEANUP] Analyzing 9 tokens from DATABASE (not cache)"));
  // Protected tokens count as kept: Fresh and Traded join Grown, Idle179 and Half to make five.
  EXPECT_TRUE(log_.contains(" [SIMPLE-CLEANUP] Removed 4 tokens, kept 5 tokens ("));

  EXPECT_EQ(metadata_mints(), "Fresh Grown Half Idle179 Traded");
  for (const char* gone : {"Idle180", "Fallen", "IdleFall", "NoTx"}) EXPECT_FALSE(is_cached(gone)) << gone;
  for (const char* kept : {"Fresh", "Grown", "Idle179", "Half", "Traded"}) EXPECT_TRUE(is_cached(kept)) << kept;

  const auto removed = testing::first_event(events_->sent(), "cache-tokens-removed");
  ASSERT_TRUE(removed);
  // The event carries the removed mints as one batch, in alphabetical order and not in the order
  // of insertion.
  EXPECT_EQ(removed->value.dump(),
            R"({"count":4,"mints":["Fallen","Idle180","IdleFall","NoTx"],"reason":"periodic_cleanup",)"
            R"("timestamp":1700000000000})");
  EXPECT_TRUE(log_.contains("✅ [CLEANUP-RESYNC] Cache successfully resynced with DB"));
}

TEST_F(PeriodicCleanupPass, AFailedOpenTradeCheckProtectsTheToken) {
  token("Stale", 30 * kMinute, 20 * kMinute);
  // Stale has been idle for 20 minutes and has no trade, so it would be removed. With the table
  // gone its trades cannot be checked, and the pass treats that as an open trade.
  sql("DROP TABLE trades");
  runtime::block_on(run_simple_cleanup());
  EXPECT_TRUE(log_.contains("⚠️ [CLEANUP] Failed to check open trades for token Stale - SKIPPING for safety: "));
  EXPECT_TRUE(log_.contains("🔒 [PROTECTED] Stale has open trades - NEVER REMOVE regardless of rules"));
  EXPECT_TRUE(log_.contains(" [SIMPLE-CLEANUP] No tokens removed - all meet criteria (1 kept, "));
  EXPECT_TRUE(is_cached("Stale"));
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(PeriodicCleanupPass, AnEmptyCacheOverStoredTokensReloadsInsteadOfCleaning) {
  for (int i = 0; i < 12; ++i) {
    const std::string mint = "Stored" + std::to_string(i);
    add_metadata(mint);
    add_tx(mint, 1.0, 30 * kMinute);
  }
  runtime::block_on(run_simple_cleanup());
  EXPECT_TRUE(log_.contains("🚨 [CLEANUP] SAFETY ABORT: Cache is empty but DB has 12 tokens"));
  // Neither the analysis line nor the summary appears, so the pass ended before judging tokens
  // that were idle for 30 minutes.
  EXPECT_FALSE(log_.contains("Analyzing"));
  EXPECT_FALSE(log_.contains("[SIMPLE-CLEANUP]"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 12);
}

TEST_F(PeriodicCleanupPass, NothingStoredAndNothingCachedEndsThePass) {
  runtime::block_on(run_simple_cleanup());
  EXPECT_TRUE(log_.contains(" [CLEANUP] Cache and DB both empty - nothing to clean"));
  EXPECT_FALSE(log_.contains("[SIMPLE-CLEANUP]"));
}

class PeriodicCleanupLoop : public testing::UpkeepTest {};

TEST_F(PeriodicCleanupLoop, TwoPassesAfterAMinuteThenOneEveryMinute) {
  database::clear_database_pool();  // each pass ends with its warning
  constexpr const char* kPass = "❌ [CLEANUP] No database pool available - ABORTING cleanup to protect open trades";
  cache_token("Cached");
  // Counting existing sleepers first lets the test wait for one more, the loop. Advancing the
  // clock before the loop sleeps would miss its timer.
  const std::size_t idle = clock_.sleepers();
  auto task = runtime::spawn(periodic_cleanup_loop());
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  EXPECT_EQ(log_.count(kPass), 0u);
  clock_.advance(std::chrono::seconds(60));
  // Both passes fall due at the 60 second mark: one follows the startup delay directly and the
  // other comes from a first tick that does not wait.
  ASSERT_TRUE(quorvel::testing::eventually([&] { return log_.count(kPass) == 2; }));
  EXPECT_TRUE(log_.contains("🔄 [PERIODIC-CLEANUP] Simple cleanup loop started - every 60 seconds"));
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  clock_.advance(std::chrono::seconds(59));
  // The loop is still asleep after 59 of the 60 seconds, so the count below is settled.
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  EXPECT_EQ(log_.count(kPass), 2u);
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(quorvel::testing::eventually([&] { return log_.count(kPass) == 3; }));
  // Three passes but two tick lines, as the first pass runs ahead of the ticking.
  EXPECT_EQ(log_.count(" [PERIODIC-CLEANUP]  Tick - running simple cleanup"), 2u);
  task.abort();
}

// APP_INIT_TIME is set once per process: these tests run alone.
class PeriodicCleanupUptime : public testing::UpkeepTest {};

TEST_F(PeriodicCleanupUptime, NothingHappensBeforeTwoMinutesOfRunning) {
  // The value can be set once per process, so this assertion fails if an earlier test has set it.
  // An uptime of 90 s reads as 1min, below the minimum of 2.
  ASSERT_TRUE(app_access::APP_INIT_TIME.set(kNow - 90'000));
  cache_token("Cached");
  runtime::block_on(run_simple_cleanup());
  EXPECT_TRUE(log_.contains(" [CLEANUP] App only running for 1min, need 2min minimum - skipping"));
  EXPECT_FALSE(log_.contains("Starting SIMPLE cleanup"));
}

}  // namespace
}  // namespace quorvel::upkeep
