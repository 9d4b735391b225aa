/*
 * Tests how a price fall is classified, how the detector loop keeps time, and how a pass hands its
 * detections to the archive. Classification compares the peak price with the latest one, then
 * looks at the time since the peak, the creator's sales and live trades. The loop tests clear the
 * database pool, so that a pass ends at once with a warning that can be counted. The pass tests
 * use the archive fixture and check the order of events and the handling of a failed archive.
 */
#include "upkeep/rug_pull_detector.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "database/pool/global_pool.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "upkeep_fixture.hpp"

namespace quorvel::upkeep {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kMinute;

class RugPullClassification : public testing::UpkeepTest {
 protected:
  // Reads the stored row first, so the mint needs metadata. The fixed time passed in makes the
  // ages in the table exact.
  std::optional<RugPullDetection> classify(const std::string& mint) {
    const auto rows = runtime::block_on(pool_->get_token_metadata(mint));
    EXPECT_TRUE(rows.ok() && *rows);
    return runtime::block_on(classify_token(*pool_, **rows, testing::kNow));
  }
};

// Prices 100 at the peak, then `current`; the peak `peak_minutes` ago.
struct Case {
  const char* name;
  double current;
  std::int64_t peak_minutes;
  std::optional<std::int64_t> dev_sale_minutes;  // the creator wallet's sale
  const char* trade_status;                      // a trade row of the token, or none
  // Empty when the token must not be reported.
  std::optional<RugPullType> kind;
};

TEST_F(RugPullClassification, KindsFollowTheStrictThresholdsInTurn) {
  // The limits are strict: exactly -80% or -90% reports nothing, and exactly -95% with a creator
  // sale is still a total collapse. A fall of 85% counts as violent 3 minutes after the peak but
  // not after 5. At -96%, a sale 4 minutes old makes a dev dump and one 11 minutes old does not.
  // An open or partial trade, or a price of 0, suppresses the report.
  const Case cases[] = {
      {"AtMinus80", 20.0, 1, std::nullopt, nullptr, std::nullopt},
      {"AtMinus90", 10.0, 30, std::nullopt, nullptr, std::nullopt},
      {"AtMinus95", 5.0, 30, 1, nullptr, RugPullType::TotalCollapse},
      {"Crash3Min", 15.0, 3, std::nullopt, nullptr, RugPullType::ViolentCrash},
      {"Crash5Min", 15.0, 5, std::nullopt, nullptr, std::nullopt},
      {"Collapse92", 8.0, 30, std::nullopt, nullptr, RugPullType::TotalCollapse},
      {"NoDev96", 4.0, 30, std::nullopt, nullptr, RugPullType::TotalCollapse},
      {"DevSold4", 4.0, 30, 4, nullptr, RugPullType::DevDump},
      {"DevSold11", 4.0, 30, 11, nullptr, RugPullType::TotalCollapse},
      {"OpenTrade", 4.0, 1, 4, "open", std::nullopt},
      {"PartialTrade", 4.0, 1, 4, "partial", std::nullopt},
      {"ClosedTrade", 4.0, 30, std::nullopt, "closed", RugPullType::TotalCollapse},
      {"PriceZero", 0.0, 1, std::nullopt, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    const bool dev = c.dev_sale_minutes.has_value();
    add_metadata(c.name, testing::kNow - 60 * kMinute, "SYM", dev ? std::optional<std::string>("Dev") : std::nullopt);
    // Starting at 50 separates the peak from the first price: a fall to 20 is 80% from the peak
    // but would be 60% from here.
    add_tx(c.name, 50.0, 40 * kMinute);
    add_tx(c.name, 100.0, c.peak_minutes * kMinute);
    // A price of 60 stays under the peak of 100, so the creator's sale does not shift the maximum.
    // The extra millisecond puts it just past the whole minute.
    if (dev) add_tx(c.name, 60.0, *c.dev_sale_minutes * kMinute + 1, "Dev", "sell");
    add_tx(c.name, c.current, 0);
    if (c.trade_status) add_trade_row(c.name, c.trade_status);
  }
  for (const auto& c : cases) {
    const auto found = classify(c.name);
    ASSERT_EQ(found.has_value(), c.kind.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->detection_type, *c.kind) << c.name;
    EXPECT_EQ(found->detected_at, testing::kNow) << c.name;
    EXPECT_DOUBLE_EQ(found->max_price, 100.0) << c.name;
    EXPECT_DOUBLE_EQ(found->current_price, c.current) << c.name;
    // With a peak of 100 the percentage is simply the difference: 15 gives -85.
    EXPECT_DOUBLE_EQ(found->price_drop_percentage, c.current - 100.0) << c.name;
  }
}

TEST_F(RugPullClassification, ADeepCrashLogsEveryKindItPassesAndKeepsTheLast) {
  add_metadata("Crashing", testing::kNow, std::nullopt, "Dev");
  // The peak is 2 minutes back, the creator sold 1 minute ago and the price is down 97%, so the
  // token meets the conditions of the three kinds together. They are tested in turn and the last
  // match wins.
  add_tx("Crashing", 1.0, 2 * kMinute);
  add_tx("Crashing", 0.5, kMinute, "Dev", "sell");
  add_tx("Crashing", 0.03, 0);
  const auto found = classify("Crashing");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->detection_type, RugPullType::DevDump);
  EXPECT_EQ(found->symbol, "???");
  std::vector<std::string> detected;
  for (const auto& line : log_.lines()) {
    // Removes the leading part of the log line, up to the first closing bracket and blank, so that
    // the messages can be compared whole.
    if (line.find("[RUG-DETECTED]") != std::string::npos) detected.push_back(line.substr(line.find("] ") + 2));
  }
  EXPECT_THAT(detected,
              ElementsAre("🚨 [RUG-DETECTED] Crashing - VIOLENT CRASH: 97.0% drop in 2min ($1.00000000 → $0.03000000)",
                          "🚨 [RUG-DETECTED] Crashing - TOTAL COLLAPSE: 97.0% drop ($1.00000000 → $0.03000000)",
                          "🚨 [RUG-DETECTED] Crashing - DEV DUMP: 97.0% drop + dev sold ($1.00000000 → $0.03000000)"));
}

class RugPullDetectorLoop : public testing::UpkeepTest {};

TEST_F(RugPullDetectorLoop, WarmsUpTwoMinutesThenPassesEveryThirtySeconds) {
  database::clear_database_pool();  // each pass then ends with its warning
  constexpr const char* kPass = "❌ [RUG-DETECTOR] No database pool available";
  // Baseline for the waits below: the detector adds one sleeper, and the clock may move once it is
  // there.
  const std::size_t idle = clock_.sleepers();
  auto task = runtime::spawn(run_rug_pull_detector());
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  clock_.advance(std::chrono::seconds(119));
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  EXPECT_FALSE(log_.contains("Starting detection after 2min warmup"));
  // Completes the 120 seconds of warmup; the first pass follows without waiting another 30.
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(quorvel::testing::eventually([&] { return log_.count(kPass) == 1; }));
  EXPECT_TRUE(log_.contains("✅ [RUG-DETECTOR] Starting detection after 2min warmup"));
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  clock_.advance(std::chrono::seconds(30));
  ASSERT_TRUE(quorvel::testing::eventually([&] { return log_.count(kPass) == 2; }));
  // Ticks missed while nothing ran are not caught up.
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  // Three ticks of 30 seconds fit into 95, yet the count rises by one, from 2 to 3.
  clock_.advance(std::chrono::seconds(95));
  ASSERT_TRUE(quorvel::testing::eventually([&] { return log_.count(kPass) == 3; }));
  // The check above succeeds as soon as the third pass shows up. Waiting until the detector sleeps
  // again gives a catch-up pass the chance to appear before the final count.
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  EXPECT_EQ(log_.count(kPass), 3u);
  task.abort();
}

// RUG_DETECTOR_STARTED is never reset: this test runs alone.
class RugPullDetectorStart : public testing::UpkeepTest {};

TEST_F(RugPullDetectorStart, StartsOneTaskHoweverOftenCalled) {
  const std::size_t idle = clock_.sleepers();
  start_rug_pull_detector();
  start_rug_pull_detector();
  ASSERT_TRUE(clock_.wait_for_sleepers(idle + 1));
  // An exact count, since the wait above could also be met by more sleepers. A second task would
  // show here.
  EXPECT_EQ(clock_.sleepers(), idle + 1);
  EXPECT_EQ(log_.count("🚨 [RUG-DETECTOR] Starting rug pull detection system"), 1u);
  EXPECT_EQ(log_.count("ℹ️ [RUG-DETECTOR] Already started"), 1u);
}

class RugPullPass : public testing::ArchiveTest {};

TEST_F(RugPullPass, ArchivesEveryDetectionInMintOrderWithOneDetectionTime) {
  for (const char* mint : {"Zed", "Alpha", "Calm"}) {
    add_metadata(mint);
    add_tx(mint, 1.0, 30 * kMinute);
    // Converted to std::string because comparing two char pointers would compare addresses. Calm
    // loses 10% and stays, while the others lose 95%.
    add_tx(mint, std::string(mint) == "Calm" ? 0.9 : 0.05, 0);
  }
  cache_token("Alpha");
  runtime::block_on(run_rug_pull_pass());
  EXPECT_TRUE(log_.contains("📦 [RUG-ARCHIVE] Archiving 2 rug pulls..."));
  const auto sent = events_->sent();
  ASSERT_EQ(sent.size(), 2u);
  // Zed was stored first, so Alpha coming first shows that the pass works by mint and not by
  // insertion.
  EXPECT_EQ(sent[0].value.at("mint"), "Alpha");
  EXPECT_EQ(sent[1].value.at("mint"), "Zed");
  EXPECT_EQ(sent[0].value.at("timestamp"), sent[1].value.at("timestamp"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 1);
  EXPECT_FALSE(is_cached("Alpha"));
  // One distinct value over two rows: the pass takes the time once and gives it to both
  // detections.
  EXPECT_EQ(archive_count("SELECT COUNT(DISTINCT detected_at) FROM rug_pull_detections"), 1);
}

TEST_F(RugPullPass, AFailedArchiveIsLoggedAndTheNextOneStillRuns) {
  for (const char* mint : {"Kept", "Taken"}) {
    add_metadata(mint);
    add_tx(mint, 1.0, 30 * kMinute);
    add_tx(mint, 0.05, 0);
  }
  // The open-trade check passes; the delete, in its own transaction, refuses.
  sql("CREATE TRIGGER refuse_kept BEFORE DELETE ON tokens_metadata WHEN OLD.mint = 'Kept' "
      "BEGIN SELECT RAISE(ABORT, 'kept on purpose'); END;");
  // Kept comes before Taken in mint order, so the failure happens first and Taken shows that the
  // pass goes on.
  runtime::block_on(run_rug_pull_pass());
  EXPECT_TRUE(log_.contains("❌ [RUG-ARCHIVE] Failed to archive Kept: Failed to delete token: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata WHERE mint = 'Kept'"), 1);
  // Both transactions are still there, so a refused delete leaves no half-removed token behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = 'Kept'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata WHERE mint = 'Taken'"), 0);
  // The event belongs to Taken; a token that could not be deleted is not announced.
  EXPECT_EQ(quorvel::testing::event_names(events_->sent()), std::vector<std::string>{"rug-pull-detected"});
}

}  // namespace
}  // namespace quorvel::upkeep
