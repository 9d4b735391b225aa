#include <gmock/gmock.h>

#include "database/database.hpp"
#include "support/log_capture.hpp"
#include "token_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr std::int64_t kCleanupNow = 1'800'000'000'000;
const std::string kPrefix = "quorvel_v2_lib::database] ";

class MintListCleanup : public TokenDataTest {
 protected:
  // The database's lines as level and message, without time and target.
  std::vector<std::string> messages(const quorvel::testing::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& line : logs.lines()) {
      std::string rest = line.substr(line.find(' ') + 1);
      const auto target = rest.find(kPrefix);
      if (target == std::string::npos) continue;
      out.push_back(rest.erase(target, kPrefix.size()));
    }
    return out;
  }
  std::string column(const std::string& column, const std::string& id) {
    return value("SELECT " + column + " FROM trades WHERE id = '" + id + "'");
  }
};

TEST_F(MintListCleanup, AnEmptyListRemovesNothing) {
  add_token("MintA", 1);
  quorvel::testing::LogCapture logs;
  EXPECT_EQ(db_->cleanup_by_mint_list({}).value(), (CleanupCounts{0, 1}));
  EXPECT_THAT(messages(logs), ElementsAre("INFO  [DB-CLEANUP-MINT] No tokens to remove"));
}

TEST_F(MintListCleanup, RemovesListedTokensKeepingTheHistoryOfTradedOnes) {
  add_token("PlainToken1", 1);
  add_trade(trade_of("p1", "PlainToken1", "buy", 1.0, 1.0, 1));
  add_token("ClosedToken1", 1);
  add_trade(trade_of("c1", "ClosedToken1", "buy", 1.0, 1.0, 1));
  add_trade(trade_of("c2", "ClosedToken1", "sell", 1.0, 1.0, 2));
  add_position("t1", "ClosedToken1", "closed");
  add_token("Kept", 1);

  quorvel::testing::LogCapture logs;
  EXPECT_EQ(db_->cleanup_by_mint_list({"PlainToken1", "ClosedToken1"}).value(), (CleanupCounts{2, 1}));
  EXPECT_THAT(messages(logs),
              ElementsAre("INFO  [DB-CLEANUP-MINT] 🔒 Safety check: Verifying no tokens with open trades...",
                          "INFO  [DB-CLEANUP-MINT] ✅ Safety check passed: No open trades found",
                          "INFO  [DB-CLEANUP-MINT] ⚠️ Token ClosedTo has 1 trade(s) - KEEPING 2 transactions for history"));
  EXPECT_THAT(db_->list_metadata_mints().value(), ElementsAre("Kept"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = 'PlainToken1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = 'ClosedToken1'"), 2);
  EXPECT_EQ(column("status", "t1"), "'closed'");
}

TEST_F(MintListCleanup, OpenTradesOfAListedTokenAreClosedAsRemovedFirst) {
  add_token("HeldToken1", 1);
  add_trade(trade_of("h1", "HeldToken1", "buy", 1.0, 1.0, 1));
  add_position("open-1", "HeldToken1", "open");
  add_position("partial-1", "HeldToken1", "partial");

  quorvel::testing::LogCapture logs;
  const auto counts = at_time(kCleanupNow, [&] { return db_->cleanup_by_mint_list({"HeldToken1"}); });
  EXPECT_EQ(counts.value(), (CleanupCounts{1, 0}));
  for (const char* id : {"open-1", "partial-1"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(column("status", id), "'closed'");
    EXPECT_EQ(column("close_reason", id), "'Token Removed'");
    EXPECT_EQ(column("change_pct", id), "-100.0");
    EXPECT_EQ(column("pnl", id), "-0.5");
    EXPECT_GE(std::stoll(column("close_date", id)), kCleanupNow);
    EXPECT_LT(std::stoll(column("close_date", id)), kCleanupNow + 60'000);
  }
  EXPECT_THAT(messages(logs),
              ElementsAre("INFO  [DB-CLEANUP-MINT] 🔒 Safety check: Verifying no tokens with open trades...",
                          "ERROR 🚨🚨🚨 [CRITICAL-BUG] Token HeldToke with 2 OPEN TRADES passed to cleanup! This is a "
                          "caller bug!",
                          "WARN  [DB-CLEANUP-MINT] ⚠️ Emergency: Force closing 2 trades for token HeldToke (SHOULD NOT "
                          "HAPPEN)",
                          "INFO  Force closed 2 trades for removed token: HeldToken1",
                          "INFO  [DB-CLEANUP-MINT] ✅ Force closed 2 trades for token HeldToke",
                          "ERROR 🚨🚨🚨 [CRITICAL-BUG] Force closed 2 open trades! Tokens: [\"HeldToken1\"]",
                          "ERROR 🚨 This should NEVER happen - indicates a bug in cleanup filtering logic!",
                          "INFO  [DB-CLEANUP-MINT] ⚠️ Token HeldToke has 2 trade(s) - KEEPING 1 transactions for "
                          "history"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), 1);
}

TEST_F(MintListCleanup, AFailedForceCloseIsLoggedAndTheListGoesOn) {
  add_token("Stuck", 1);
  add_position("t1", "Stuck", "open");
  add_token("Free", 1);
  run("CREATE TRIGGER refuse BEFORE UPDATE ON trades BEGIN SELECT RAISE(ABORT, 'trades are locked'); END");
  quorvel::testing::LogCapture logs;
  EXPECT_EQ(db_->cleanup_by_mint_list({"Stuck", "Free"}).value(), (CleanupCounts{2, 0}));
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::database] [DB-CLEANUP-MINT] ❌ Failed to close trades for token "
                            "Stuck: trades are locked"));
  EXPECT_TRUE(logs.contains("[DB-CLEANUP-MINT] ✅ Safety check passed: No open trades found"));
}

TEST_F(MintListCleanup, MissingAndRepeatedMintsShowTheDiscrepancy) {
  add_token("Twice", 1);
  quorvel::testing::LogCapture logs;
  EXPECT_EQ(db_->cleanup_by_mint_list({"Twice", "Missing", "Twice"}).value(), (CleanupCounts{1, 0}));
  EXPECT_EQ(logs.count("[DB-CLEANUP-MINT] No metadata found for token Missing (already deleted?)"), 1u);
  EXPECT_EQ(logs.count("[DB-CLEANUP-MINT] No metadata found for token Twice (already deleted?)"), 1u);
  EXPECT_TRUE(logs.contains(
      "WARN  quorvel_v2_lib::database] [DB-CLEANUP-DISCREPANCY] Expected to delete 3 but actually deleted 1 tokens!"));
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::database] [DB-CLEANUP-DISCREPANCY] This suggests some tokens "
                            "were not found in the database"));
}

class OrphanedTradesCleanup : public MintListCleanup {};

TEST_F(OrphanedTradesCleanup, NothingToCloseSaysSo) {
  add_token("Listed", 1);
  add_position("t1", "Listed", "open");
  add_position("t2", "Gone", "closed");
  quorvel::testing::LogCapture logs;
  EXPECT_EQ(db_->cleanup_orphaned_trades().value(), (OrphanedTrades{0, {}}));
  EXPECT_THAT(messages(logs),
              ElementsAre("INFO  [STARTUP-CLEANUP] Starting orphaned trades cleanup...",
                          "INFO  [STARTUP-CLEANUP] No orphaned trades found - all open trades have valid tokens"));
  EXPECT_EQ(column("status", "t1"), "'open'");
}

TEST_F(OrphanedTradesCleanup, OpenTradesWithoutMetadataAreClosedOncePerMint) {
  add_position("t1", "GoneToken1", "open");
  add_position("t2", "GoneToken1", "partial");
  add_position("t3", "GoneToken2", "open");
  add_position("t4", "GoneToken3", "closed");
  run("CREATE TRIGGER refuse BEFORE UPDATE ON trades WHEN OLD.mint = 'Stuck' "
      "BEGIN SELECT RAISE(ABORT, 'trades are locked'); END");
  add_position("t5", "Stuck", "open");

  quorvel::testing::LogCapture logs;
  const auto result = at_time(kCleanupNow, [&] { return db_->cleanup_orphaned_trades(); });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->closed, 3u);
  EXPECT_THAT(result->mints, UnorderedElementsAre("GoneToken1", "GoneToken2"));
  EXPECT_EQ(logs.count("INFO  quorvel_v2_lib::database] [STARTUP-CLEANUP] Auto-closed 2 trades for orphaned token: "
                       "GoneToke"),
            1u);
  EXPECT_EQ(logs.count("[STARTUP-CLEANUP] Auto-closed 1 trades for orphaned token: GoneToke"), 1u);
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::database] [STARTUP-CLEANUP] Failed to close trades for token Stuck: "
                            "trades are locked"));
  EXPECT_TRUE(logs.contains("INFO  quorvel_v2_lib::database] [STARTUP-CLEANUP] Successfully closed 3 orphaned trades "
                            "across 2 tokens"));
  for (const char* id : {"t1", "t2", "t3"}) EXPECT_EQ(column("close_reason", id), "'Token Removed'") << id;
  EXPECT_EQ(column("status", "t5"), "'open'");
}

}  // namespace
}  // namespace quorvel::database
