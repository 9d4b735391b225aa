/*
 * Checks the cleanups of the database: of old trades, of tokens outside the best ranked, of
 * inactive or orphaned tokens and of archived ones. Most tests place rows at times relative to a
 * fixed kNow, run the cleanup inside at_time so that it takes kNow as the present, and compare
 * what is left. Where tokens are picked for removal, a position that is open or partial protects
 * its token, while a closed one does not. The scans for inactive tokens remove nothing, although
 * one of them is named as a cleanup.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "config/data_dir.hpp"
#include "database/database.hpp"
#include "support/log_capture.hpp"
#include "token_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Times are in milliseconds. A fixed present makes the cutoffs exact, so that a row can be placed
// a single millisecond to one side.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

class Cleanup : public TokenDataTest {
 protected:
  std::vector<std::string> metadata_mints() { return db_->list_metadata_mints().value(); }
  // Counts rows of raw_transactions; what add_position stores is in the trades table and is not
  // included.
  std::int64_t trades_of(const std::string& mint) {
    return count("SELECT COUNT(*) FROM raw_transactions WHERE mint = '" + mint + "'");
  }
  // Trades of other tokens that keep the stream counted as live.
  void keep_stream_live(int trades) {
    // The signatures start again at live-0 on each call, so the tests empty raw_transactions
    // before they call this a second time.
    for (int i = 0; i < trades; ++i) {
      add_trade(trade_of("live-" + std::to_string(i), "Busy", "buy", 1.0, 1.0, kNow - kMinute - i));
    }
  }
};

TEST_F(Cleanup, ClearAllDataEmptiesTheTokenAndTradeTablesOnly) {
  // The first call runs before the test has added any token or trade, and must succeed too.
  ASSERT_TRUE(db_->clear_all_data().ok());
  add_token("MintA", 1);
  add_trade(trade_of("s1", "MintA", "buy", 1.0, 1.0, 1));
  add_position("t1", "MintA", "open");
  const auto config_rows = count("SELECT COUNT(*) FROM config");
  ASSERT_TRUE(db_->clear_all_data().ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades") + count("SELECT COUNT(*) FROM raw_transactions") +
                count("SELECT COUNT(*) FROM tokens_metadata"),
            0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM config"), config_rows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM global_trading_config"), 1);
}

TEST_F(Cleanup, OldTransactionsGoExceptThoseOfTheNewestTokens) {
  struct Case {
    std::int64_t retention_hours;
    std::int64_t keep;
    std::uint64_t deleted;
    std::vector<std::string> left;  // signatures
  };
  // The old trades are three hours old and the new ones a millisecond. The second number is how
  // many of the tokens with the newest metadata keep their old trades: with 1 that is A, fetched
  // last, so the old trades of B, C and D go. A value of -1 sets no limit, yet D-old still goes,
  // since D has no metadata row. A retention of 0 hours puts the cutoff at the present, and all
  // eight trades go.
  const Case cases[] = {
      {2, 1, 3, {"A-old", "A-new", "B-new", "C-new", "D-new"}},
      {2, 2, 2, {"A-old", "B-old", "A-new", "B-new", "C-new", "D-new"}},
      {2, 0, 4, {"A-new", "B-new", "C-new", "D-new"}},
      {2, -1, 1, {"A-old", "B-old", "C-old", "A-new", "B-new", "C-new", "D-new"}},
      {0, 0, 8, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.retention_hours, c.keep)));
    // The cases use the same mints and signatures, so the rows of the one before have to go first.
    run("DELETE FROM raw_transactions; DELETE FROM tokens_metadata");
    add_token("A", 300);
    add_token("B", 200);
    add_token("C", 100);
    for (const char* mint : {"A", "B", "C", "D"}) {
      add_trade(trade_of(std::string(mint) + "-old", mint, "buy", 1.0, 1.0, kNow - 3 * kHour));
      add_trade(trade_of(std::string(mint) + "-new", mint, "buy", 1.0, 1.0, kNow - 1));
    }
    const auto deleted = at_time(kNow, [&] { return db_->cleanup_old_data(c.retention_hours, c.keep); });
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(*deleted, c.deleted);
    std::vector<std::string> left;
    const auto recent = db_->get_recent_transactions(100);
    for (const auto& t : recent.value()) left.push_back(t.signature);
    EXPECT_EQ(sorted(left), sorted(c.left));
  }
}

class BestTokens : public Cleanup {
 protected:
  // A token that ranks: a scored trade and `holders` buyers in the last day.
  void add_ranked(const std::string& mint, int holders, double last_price) {
    add_token(mint, 1);
    std::vector<RawTransaction> trades;
    for (int i = 0; i < holders; ++i) {
      trades.push_back(trade_of(mint + std::to_string(i), mint, "buy", last_price, 1.0, kNow - 10 * kMinute - i));
      // The score is what makes the token rank: the test that sets the scores to NULL finds no
      // ranked token.
      trades.back().comprehensive_score = 50.0;
    }
    // The insert returns how many rows it stored, so a trade dropped on the way shows here and not
    // as a wrong rank later.
    ASSERT_EQ(db_->batch_insert_raw_transactions(trades).value(), trades.size());
  }
};

TEST_F(BestTokens, KeepsTheBestAndSparesTokensWithOpenTrades) {
  add_ranked("Best", 1001, 0.001);
  add_ranked("Second", 6, 0.001);
  add_token("Unranked", 1);
  add_trade(trade_of("u1", "Unranked", "buy", 0.001, 1.0, kNow - kMinute));
  add_token("Holding", 1);
  add_position("t1", "Holding", "open");
  add_token("Partial", 1);
  add_position("t2", "Partial", "partial");
  add_token("Closed", 1);
  add_position("t3", "Closed", "closed");

  quorvel::testing::LogCapture logs;
  const auto counts = at_time(kNow, [&] { return db_->cleanup_to_best_tokens(1); });
  ASSERT_TRUE(counts.ok()) << counts.error();
  // Deleted, then remaining. Second, Unranked and Closed go. Best stays by rank, Holding and
  // Partial by their positions, so three are left where one was asked for, and the warning below
  // follows.
  EXPECT_EQ(*counts, (CleanupCounts{3, 3}));
  EXPECT_THAT(metadata_mints(), UnorderedElementsAre("Best", "Holding", "Partial"));
  EXPECT_EQ(trades_of("Second") + trades_of("Unranked"), 0);
  EXPECT_EQ(trades_of("Best"), 1001);
  EXPECT_TRUE(logs.contains("WARN  quorvel_v2_lib::database] [DB-CLEANUP] WARNING: Expected 1 tokens but have 3 in "
                            "DB after cleanup!"));
}

// The trigger refuses Zlast alone, so deletions of the other tokens may already have been made
// when the error comes. They must all be undone, whichever of the two tables refuses; the last
// call shows that the same cleanup then works.
TEST_F(BestTokens, ADeleteThatFailsPartWayRemovesNothingAndIsReported) {
  add_ranked("Best", 6, 0.001);
  for (const char* mint : {"Second", "Unranked", "Zlast"}) {
    add_token(mint, 1);
    add_trade(trade_of(std::string(mint) + "-1", mint, "buy", 0.001, 1.0, kNow - kMinute));
  }
  // The last token of the deletion, in any order the rows are walked.
  for (const char* table : {"raw_transactions", "tokens_metadata"}) {
    SCOPED_TRACE(table);
    run(std::string("CREATE TRIGGER refuse_last BEFORE DELETE ON ") + table +
        " WHEN OLD.mint = 'Zlast' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const auto counts = at_time(kNow, [&] { return db_->cleanup_to_best_tokens(1); });
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error(), "refused");
    EXPECT_THAT(metadata_mints(), UnorderedElementsAre("Best", "Second", "Unranked", "Zlast"));
    EXPECT_EQ(trades_of("Second") + trades_of("Unranked") + trades_of("Zlast"), 3);
    // The next round creates a trigger of the same name, and the call after the loop needs the
    // deletion to be allowed.
    run("DROP TRIGGER refuse_last");
  }
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_to_best_tokens(1); }).value(), (CleanupCounts{3, 1}));
}

TEST_F(BestTokens, DeletesNothingAtOrBelowTheTargetOrWithoutARankedToken) {
  add_ranked("Best", 6, 0.001);
  add_token("Other", 1);
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_to_best_tokens(2); }).value(), (CleanupCounts{0, 2}));
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_to_best_tokens(5); }).value(), (CleanupCounts{0, 2}));

  // With no scored trade the ranking is empty. An empty ranking must remove nothing, even with a
  // target of 0, rather than treat both tokens as outside the best.
  run("UPDATE raw_transactions SET comprehensive_score = NULL");
  quorvel::testing::LogCapture logs;
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_to_best_tokens(1); }).value(), (CleanupCounts{0, 2}));
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_to_best_tokens(0); }).value(), (CleanupCounts{0, 2}));
  EXPECT_THAT(metadata_mints(), UnorderedElementsAre("Best", "Other"));
  EXPECT_TRUE(logs.lines().empty());

  // Every one of the others has an open trade.
  run("UPDATE raw_transactions SET comprehensive_score = 1");
  add_position("t1", "Other", "open");
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_to_best_tokens(1); }).value(), (CleanupCounts{0, 2}));
}

// The three scans share two conditions: a period of at least 30 minutes and at least 5 recent
// trades in the stream. The cases stand on both sides of each, 29 and 30 minutes, 4 and 5 trades.
// When either fails, the answer is an empty success and not an error.
TEST_F(Cleanup, InactiveScansWaitForALongPeriodAndALiveStream) {
  add_token("Old", kNow - 2 * kHour);
  struct Case {
    std::int64_t minutes;
    int live_trades;
    bool scanned;
  };
  const Case cases[] = {{29, 10, false}, {30, 10, true}, {30, 4, false}, {30, 5, true}, {-30, 10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.minutes, c.live_trades)));
    // Leaves exactly the case's number of trades to judge the stream by.
    run("DELETE FROM raw_transactions");
    keep_stream_live(c.live_trades);
    const auto listed = at_time(kNow, [&] { return db_->get_inactive_tokens_list(c.minutes); });
    const auto preview = at_time(kNow, [&] { return db_->preview_inactive_tokens(c.minutes); });
    const auto counted = at_time(kNow, [&] { return db_->cleanup_inactive_tokens(c.minutes); });
    ASSERT_TRUE(listed.ok() && preview.ok() && counted.ok());
    // Old was fetched two hours ago and has no trades, so whenever the scan runs, all three calls
    // must find it.
    const std::vector<std::string> expected = c.scanned ? std::vector<std::string>{"Old"} : std::vector<std::string>{};
    EXPECT_EQ(*listed, expected);
    EXPECT_EQ(*preview, expected);
    EXPECT_EQ(*counted, expected.size());
  }

  // A short period or a quiet stream answers before any other statement.
  ASSERT_TRUE(db_->execute_custom_query("DROP TABLE tokens_metadata", {}, QueryAccess::ReadWrite).ok());
  EXPECT_THAT(at_time(kNow, [&] { return db_->get_inactive_tokens_list(29); }).value(), IsEmpty());
  run("DELETE FROM raw_transactions");
  EXPECT_THAT(at_time(kNow, [&] { return db_->get_inactive_tokens_list(30); }).value(), IsEmpty());
  keep_stream_live(5);
  // Both conditions hold now, so the scan goes on to the dropped table and fails. This shows that
  // the two empty answers above came before that table was touched.
  EXPECT_FALSE(at_time(kNow, [&] { return db_->get_inactive_tokens_list(30); }).ok());
}

TEST_F(Cleanup, InactiveScansJudgeTheOldestTokensWithoutOpenTrades) {
  keep_stream_live(5);
  add_token("Busy", kNow - 3 * kHour);
  add_token("Oldest", kNow - 2 * kHour);
  add_token("Older", kNow - kHour);
  // One millisecond past the cutoff, and listed; AtCutoff, exactly 30 minutes old, is not.
  add_token("JustOld", kNow - 30 * kMinute - 1);
  add_token("AtCutoff", kNow - 30 * kMinute);
  add_token("Holding", kNow - 2 * kHour);
  add_position("t1", "Holding", "open");
  add_token("Partial", kNow - 2 * kHour);
  add_position("t2", "Partial", "partial");
  // The extra millisecond fixes its place in the result, right after Oldest.
  add_token("Closed", kNow - 2 * kHour + 1);
  add_position("t3", "Closed", "closed");
  // A trade 11 minutes ago does not count as still trading, though it lies within the 30 minutes
  // asked for, so Closed stays in the preview. Busy, which traded a minute ago, drops out.
  add_trade(trade_of("closed-recent", "Closed", "buy", 1.0, 1.0, kNow - 11 * kMinute));

  // Oldest first. Holding and Partial are old enough, but their positions keep them out.
  EXPECT_THAT(at_time(kNow, [&] { return db_->get_inactive_tokens_list(30); }).value(),
              ElementsAre("Busy", "Oldest", "Closed", "Older", "JustOld"));
  // The preview and the count also leave out the tokens still trading.
  EXPECT_THAT(at_time(kNow, [&] { return db_->preview_inactive_tokens(30); }).value(),
              ElementsAre("Oldest", "Closed", "Older", "JustOld"));
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_inactive_tokens(30); }).value(), 4u);
  // All eight tokens are still there: the call above returned how many are inactive and deleted
  // none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 8);

  // A mint whose trades cannot be looked up is never listed or counted.
  ASSERT_TRUE(db_->execute_custom_query("DROP TABLE trades", {}, QueryAccess::ReadWrite).ok());
  // The failed lookup does not fail the call. It is treated as if the token were held, so the
  // answers are empty successes.
  EXPECT_THAT(at_time(kNow, [&] { return db_->get_inactive_tokens_list(30); }).value(), IsEmpty());
  EXPECT_THAT(at_time(kNow, [&] { return db_->preview_inactive_tokens(30); }).value(), IsEmpty());
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_inactive_tokens(30); }).value(), 0u);
}

TEST_F(Cleanup, InactiveScansLookAtTheThousandOldestTokens) {
  keep_stream_live(5);
  std::vector<TokenMetadata> tokens;
  // The tokens are a millisecond apart, with m0 the oldest. Even m1000, the newest, is over an
  // hour old and would qualify, so it is the limit of 1000 alone that leaves it out.
  for (int i = 0; i < 1001; ++i) tokens.push_back(metadata_of("m" + std::to_string(i), kNow - kHour - 1001 + i));
  ASSERT_EQ(db_->batch_insert_token_metadata(tokens).value(), 1001u);
  const auto listed = at_time(kNow, [&] { return db_->get_inactive_tokens_list(30); });
  ASSERT_EQ(listed->size(), 1000u);
  EXPECT_EQ(listed->front(), "m0");
  EXPECT_EQ(listed->back(), "m999");
}

TEST_F(Cleanup, OrphanedMetadataGoesUnlessRecentlyTradedOrHeld) {
  for (const char* mint : {"Recent", "Stale", "Never", "Holding", "Partial", "Closed"}) add_token(mint, 1);
  // One second inside the hour that counts as recent; the trade of Stale is exactly an hour old
  // and no longer counts.
  add_trade(trade_of("recent", "Recent", "buy", 1.0, 1.0, kNow - kHour + 1000));
  add_trade(trade_of("stale", "Stale", "buy", 1.0, 1.0, kNow - kHour));
  add_position("t1", "Holding", "open");
  add_position("t2", "Partial", "partial");
  add_position("t3", "Closed", "closed");
  const auto deleted = at_time(kNow, [&] { return db_->cleanup_orphaned_features(); });
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  // Stale, Never and Closed. Only their metadata goes: the checks below find the trade of Stale
  // and all three positions still stored.
  EXPECT_EQ(*deleted, 3u);
  EXPECT_THAT(metadata_mints(), UnorderedElementsAre("Recent", "Holding", "Partial"));
  EXPECT_EQ(trades_of("Stale"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades"), 3);
}

// A call removes one batch and returns its size, so clearing a larger backlog takes repeated calls
// until one returns 0. These tokens have no trades, so the result does not depend on the present
// time and at_time is not needed.
TEST_F(Cleanup, OrphanedMetadataGoesAThousandAtATime) {
  std::vector<TokenMetadata> tokens;
  for (int i = 0; i < 1500; ++i) tokens.push_back(metadata_of("m" + std::to_string(i), 1));
  ASSERT_EQ(db_->batch_insert_token_metadata(tokens).value(), 1500u);
  EXPECT_EQ(db_->cleanup_orphaned_features().value(), 1000u);
  EXPECT_EQ(db_->cleanup_orphaned_features().value(), 500u);
  EXPECT_EQ(db_->cleanup_orphaned_features().value(), 0u);
}

// The token's metadata and its raw transactions go, while its closed position stays in the trades
// table. A mint with no rows is no error and prints the same message.
TEST_F(Cleanup, AnArchivedTokenLeavesBothTablesAndSaysSo) {
  add_token("Archived", 1);
  add_trade(trade_of("s1", "Archived", "buy", 1.0, 1.0, 1));
  add_token("Other", 1);
  add_position("t1", "Archived", "closed");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(db_->delete_archived_token("Archived").ok());
  ASSERT_TRUE(db_->delete_archived_token("Unknown").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "🗑️ Deleted token Archived from main tables after archiving\n"
            "🗑️ Deleted token Unknown from main tables after archiving\n");
  EXPECT_THAT(metadata_mints(), ElementsAre("Other"));
  EXPECT_EQ(trades_of("Archived"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades"), 1);
}

// The refusal comes as an error that names the open trade, and it must leave both tables as they
// were, not just the metadata.
TEST_F(Cleanup, AnArchivedTokenWithALiveTradeKeepsBothTables) {
  for (const char* status : {"open", "partial"}) {
    const std::string mint = std::string("Live-") + status;
    add_token(mint, 1);
    add_trade(trade_of(mint + "-s1", mint, "buy", 1.0, 1.0, 1));
    add_position(mint + "-t", mint, status);
    const runtime::Status deleted = db_->delete_archived_token(mint);
    ASSERT_FALSE(deleted.ok()) << status;
    EXPECT_THAT(deleted.error(), HasSubstr("open trade")) << status;
    EXPECT_EQ(trades_of(mint), 1) << status;
  }
  EXPECT_THAT(metadata_mints(), ElementsAre("Live-open", "Live-partial"));
}

TEST_F(Cleanup, TheOldTransactionPurgeGoesInBatchesOfFifteenThousand) {
  std::vector<RawTransaction> trades;
  for (int i = 0; i < 40'000; ++i) {
    // One trade a millisecond, the first at two hours and 40 seconds ago and the last just over
    // two hours ago, so all 40,000 are past the retention of one hour.
    trades.push_back(trade_of("old" + std::to_string(i), "m" + std::to_string(i % 7), "buy", 1.0, 1.0,
                              kNow - 2 * kHour - 40'000 + i));
  }
  // A second inside the retention, so it must outlast every purge.
  trades.push_back(trade_of("edge", "m1", "buy", 1.0, 1.0, kNow - kHour + 1000));
  trades.push_back(trade_of("new", "m1", "buy", 1.0, 1.0, kNow - 1));
  ASSERT_EQ(db_->batch_insert_raw_transactions(trades).value(), 40'002u);
  // An open position does not protect the old trades of its mint here: those of m1 are purged with
  // the others.
  add_position("t1", "m1", "open");

  const auto purge = [&] { return at_time(kNow, [&] { return db_->cleanup_old_transactions_aggressive(1); }); };
  EXPECT_EQ(purge().value(), 15'000u);
  // The oldest go first: after one batch of 15,000 the smallest time left is 15,000 ms after the
  // first trade's.
  EXPECT_EQ(value("SELECT MIN(timestamp) FROM raw_transactions"), std::to_string(kNow - 2 * kHour - 40'000 + 15'000));
  EXPECT_EQ(purge().value(), 15'000u);
  EXPECT_EQ(purge().value(), 10'000u);
  EXPECT_EQ(purge().value(), 0u);
  EXPECT_THAT(db_->get_transactions_by_mint("m1", 10, false).value(),
              ::testing::Each(::testing::Field(&RawTransaction::timestamp, ::testing::Ge(kNow - kHour))));
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), 2);
}

class TokensWithoutHistory : public Cleanup {
 protected:
  // The activity record is a file outside the database, so it would carry over into the next test.
  // Removing a file that does not exist is no error.
  void TearDown() override { std::filesystem::remove(activity_file()); }
  static std::filesystem::path activity_file() { return config::get_config_dir().value() / "last_activity.txt"; }
  static void record_activity(const std::string& content) { std::ofstream(activity_file()) << content; }
};

TEST_F(TokensWithoutHistory, GoWhenFetchedBeforeTheLastActivity) {
  struct Case {
    const char* name;
    std::optional<std::string> activity;  // none: no file
    std::vector<std::string> left;
  };
  // Fetched 2 hours, 61 minutes, a second short of 59 minutes, and 30 minutes ago.
  const Case cases[] = {
      {"an hour ago without a record", std::nullopt, {"Fetched59", "Fetched30"}},
      {"recorded in milliseconds", std::to_string(kNow - 3 * kHour), {"Fetched2h", "Fetched61", "Fetched59", "Fetched30"}},
      {"recorded in seconds", std::to_string((kNow - 31 * kMinute) / 1000), {"Fetched30"}},
      {"unreadable", "soon", {"Fetched2h", "Fetched61", "Fetched59", "Fetched30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the case without a record would find one left by an earlier case.
    std::filesystem::remove(activity_file());
    if (c.activity) record_activity(*c.activity);
    run("DELETE FROM tokens_metadata");
    add_token("Fetched2h", kNow - 2 * kHour);
    add_token("Fetched61", kNow - 61 * kMinute);
    add_token("Fetched59", kNow - 59 * kMinute + 1000);
    add_token("Fetched30", kNow - 30 * kMinute);
    // A creation text that would compare below any number does not count.
    run("UPDATE tokens_metadata SET created_on = '' ");
    const auto deleted = at_time(kNow, [&] { return db_->cleanup_tokens_without_history(); });
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_EQ(*deleted, 4 - c.left.size());
    EXPECT_EQ(sorted(metadata_mints()), sorted(c.left));
  }
}

// With no activity file the cutoff is an hour ago, so by age alone all four tokens would go. One
// trade is enough to keep a token however old it is, as that of Traded is five hours old; of the
// positions, only the closed one gives no protection.
TEST_F(TokensWithoutHistory, StayWithATradeOrAnOpenPosition) {
  add_token("Traded", kNow - 5 * kHour);
  add_trade(trade_of("s1", "Traded", "buy", 1.0, 1.0, kNow - 5 * kHour));
  add_token("Holding", kNow - 5 * kHour);
  add_position("t1", "Holding", "open");
  add_token("Partial", kNow - 5 * kHour);
  add_position("t2", "Partial", "partial");
  add_token("Closed", kNow - 5 * kHour);
  add_position("t3", "Closed", "closed");
  EXPECT_EQ(at_time(kNow, [&] { return db_->cleanup_tokens_without_history(); }).value(), 1u);
  EXPECT_THAT(metadata_mints(), UnorderedElementsAre("Traded", "Holding", "Partial"));
}

}  // namespace
}  // namespace quorvel::database
