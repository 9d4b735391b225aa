/*
 * Runs the whole rug analysis against a database pool and checks its level, score, reasons and
 * printed lines. A test stores trades in a fresh database, then runs the analysis by mint alone,
 * so the launch time and all tallies must come from the stored rows. Standard output is captured
 * around the run and kept in the fixture for comparison. A parameterised suite covers the levels,
 * and single tests cover a mint without trades and a pool that cannot answer.
 */
#include "strategy/rug_anticipator.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "database/pool/database_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/db_files.hpp"
#include "support/stored_trades.hpp"

namespace quorvel::strategy {
namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr const char* kRugMint = "RugMint11111111111111111111111111111111111";
// Handed to the trade builders and expected back in the printed text, which shows that the
// analysis found the launch from the trades.
constexpr std::int64_t kLaunchMs = 1'767'225'600'000;

TEST(RugRiskLevel, TheFirstBoundTheScoreReachesDecides) {
  // The scores sit on both sides of the bounds 40, 70 and 80. A bound belongs to the higher level,
  // so 39.9 is still Clean and 40.0 is Warning; 115.0 shows that scores above 100 are accepted.
  const std::pair<double, RugRiskLevel> cases[] = {
      {0.0, RugRiskLevel::Clean},      {39.9, RugRiskLevel::Clean},    {40.0, RugRiskLevel::Warning},
      {69.9, RugRiskLevel::Warning},   {70.0, RugRiskLevel::HighRisk}, {79.9, RugRiskLevel::HighRisk},
      {80.0, RugRiskLevel::ConfirmedRug}, {115.0, RugRiskLevel::ConfirmedRug},
  };
  for (const auto& [score, level] : cases) {
    SCOPED_TRACE(score);
    EXPECT_EQ(rug_risk_level(score), level);
  }
}

class RugAnticipatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::Result<database::DatabasePool> created = database::DatabasePool::create(database::testing::fresh_db_path());
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test meets an
    // empty pool_.
    ASSERT_TRUE(created.ok()) << created.error();
    pool_ = std::make_shared<const database::DatabasePool>(*created);
  }
  // Stored newest first, so the read's order is not the insertion order.
  void store(std::vector<database::RawTransaction> trades) {
    // The list is the helper's own copy, so reversing it leaves the caller's order alone.
    std::reverse(trades.begin(), trades.end());
    ASSERT_TRUE(runtime::block_on(pool_->batch_insert_raw_transactions(std::move(trades))).ok());
  }
  // The pool is a parameter so that the failure test can pass one other than the fixture's.
  // Nothing returns between starting and ending the capture, so a failed analysis still has its
  // output collected in printed_.
  runtime::Result<RugAnalysis> analyze(const std::shared_ptr<const database::DatabasePool>& pool) {
    ::testing::internal::CaptureStdout();
    runtime::Result<RugAnalysis> got = runtime::block_on(RugAnticipator(pool).analyze_token(kRugMint));
    printed_ = ::testing::internal::GetCapturedStdout();
    return got;
  }

  // Members are destroyed in reverse order: the pool goes first, then the runtime, and the clock
  // last. Keep this order when adding members.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<const database::DatabasePool> pool_;
  std::string printed_;
};

TEST_F(RugAnticipatorTest, AMintWithoutTradesIsCleanAndPrintsTwoLines) {
  const runtime::Result<RugAnalysis> got = analyze(pool_);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->level, RugRiskLevel::Clean);
  EXPECT_EQ(got->score, 0.0);
  EXPECT_TRUE(got->reasons.empty());
  // The whole output is compared, so an additional line would fail the test.
  EXPECT_EQ(printed_, std::string("🔍 [RUG-CHECK] Starting rug pull analysis for token: ") + kRugMint +
                          "\n  [RUG-CHECK] No transactions found, token is clean (too new)\n");
}

// One row of the suite below. The trades come from a function, so they are built when the test
// runs and not when the suite is registered.
struct RugCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  std::function<std::vector<database::RawTransaction>()> trades;
  RugRiskLevel level;
  double score;
  std::vector<std::string> detected;  // the printed reasons, in the checks' order
  const char* last_line;
};

class RugScores : public RugAnticipatorTest, public ::testing::WithParamInterface<RugCase> {};

TEST_P(RugScores, TheChecksAddUpToTheLevel) {
  const auto& c = GetParam();
  const std::vector<database::RawTransaction> trades = c.trades();
  store(trades);
  const runtime::Result<RugAnalysis> got = analyze(pool_);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->level, c.level);
  EXPECT_DOUBLE_EQ(got->score, c.score);
  // A Clean result drops its reasons, although the printed list still names them: a score of 20.0
  // returns no reasons but prints one.
  if (c.level == RugRiskLevel::Clean) {
    EXPECT_TRUE(got->reasons.empty());
  } else {
    EXPECT_THAT(got->reasons, ElementsAreArray(c.detected));
  }
  // Rebuilds the printed list, with each reason in quotes and a comma between them; without
  // reasons the output must show "[]".
  std::string listed;
  for (const auto& reason : c.detected) listed += (listed.empty() ? "\"" : ", \"") + reason + "\"";
  EXPECT_THAT(printed_, HasSubstr(std::string("🔍 [RUG-CHECK] Starting rug pull analysis for token: ") + kRugMint));
  EXPECT_THAT(printed_, HasSubstr("  [RUG-CHECK] Analyzing " + std::to_string(trades.size()) +
                                  " transactions (launch: " + std::to_string(kLaunchMs) + ")\n"));
  // One decimal and no cap at 100: the highest case prints "115.0/100".
  EXPECT_THAT(printed_, HasSubstr(fmt::format("  [RUG-CHECK] Final rug score: {:.1f}/100\n", c.score)));
  EXPECT_THAT(printed_, HasSubstr("  [RUG-CHECK] Reasons detected: [" + listed + "]\n"));
  EXPECT_THAT(printed_, EndsWith(std::string(c.last_line) + "\n"));
}

// The scores are sums of the single checks. One wallet that sold without buying gives 20, two or
// more give 40. Five wallets selling together add 30, which makes 70. The last case adds 40 for
// the wallets, 20 for four early sells, 25 for the ratio and 30 for selling together, which makes
// 115.
INSTANTIATE_TEST_SUITE_P(
    Cases, RugScores,
    ::testing::Values(
        RugCase{"buys_only",
                [] { return std::vector{fixtures::stored_trade(kRugMint, "Buyer", "buy", kLaunchMs)}; },
                RugRiskLevel::Clean, 0.0, {}, "✅ [RUG-CHECK] Token appears clean"},
        RugCase{"clean_score_drops_its_reasons", [] { return fixtures::sells_after_launch(kRugMint, kLaunchMs, {300}); },
                RugRiskLevel::Clean, 20.0, {"1 wallet(s) sold without buying (0.1000 SOL)"},
                "✅ [RUG-CHECK] Token appears clean"},
        RugCase{"warning_at_40", [] { return fixtures::warning_trades(kRugMint, kLaunchMs); }, RugRiskLevel::Warning,
                40.0, {"2 wallet(s) sold without buying (0.2000 SOL)"},
                "⚠️ [RUG-CHECK] WARNING - Suspicious activity detected (monitoring)"},
        RugCase{"high_risk_at_70", [] { return fixtures::high_risk_trades(kRugMint, kLaunchMs); },
                RugRiskLevel::HighRisk, 70.0,
                {"5 wallet(s) sold without buying (0.5000 SOL)", "5 wallets sold within 15 s, 200 s after launch"},
                "⚠️ [RUG-CHECK] HIGH RISK - BLOCKING BUY"},
        RugCase{"score_over_100_is_not_capped", [] { return fixtures::confirmed_rug_trades(kRugMint, kLaunchMs); },
                RugRiskLevel::ConfirmedRug, 115.0,
                {"5 wallet(s) sold without buying (0.5000 SOL)", "4 sell(s) in the first 2 minutes",
                 "Early sell/buy ratio 4.00", "5 wallets sold within 15 s, 110 s after launch"},
                "🚨 [RUG-CHECK] CONFIRMED RUG PULL - BLOCKING BUY"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RugAnticipatorTest, AFailedReadFailsWithThePoolsText) {
  // The read fails in the pool itself, so the error must carry the pool's own text behind the
  // analysis's prefix.
  const auto closed = std::make_shared<const database::DatabasePool>(database::testing::pool_without_workers());
  const runtime::Result<RugAnalysis> got = analyze(closed);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Failed to fetch transactions: Database pool disconnected");
  // The opening line is printed before the read, and a failure adds nothing to the output.
  EXPECT_EQ(printed_, std::string("🔍 [RUG-CHECK] Starting rug pull analysis for token: ") + kRugMint + "\n");
}

}  // namespace
}  // namespace quorvel::strategy
