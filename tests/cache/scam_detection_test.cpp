#include "cache/scam_detection.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "support/log_capture.hpp"

namespace quorvel::cache {
namespace {

ScamCheckTransaction scam_trade(const std::string& wallet, const char* type, double tokens, std::int64_t at_ms,
                           double sol) {
  return {wallet, type, tokens, at_ms, sol};
}

// Six unrelated buyers of 1 SOL each, minutes apart: none holds more than a
// normal share.
std::vector<ScamCheckTransaction> organic() {
  std::vector<ScamCheckTransaction> out;
  for (int i = 0; i < 6; ++i) out.push_back(scam_trade(std::string(1, char('A' + i)), "buy", 100 - i, 10'000 + 100'000 * i, 1.0));
  return out;
}

std::vector<ScamCheckTransaction> with(std::vector<ScamCheckTransaction> extra) {
  std::vector<ScamCheckTransaction> all = organic();
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

// Wallet W buys and sells back the same amount three times: half of all trades.
std::vector<ScamCheckTransaction> round_trips(double second_sell_amount, std::int64_t second_sell_at) {
  return with({scam_trade("W", "buy", 1000, 0, 0.5), scam_trade("W", "sell", 1000, 30'000, 0.5),
               scam_trade("W", "buy", 500, 100'000, 0.5), scam_trade("W", "sell", second_sell_amount, second_sell_at, 0.5),
               scam_trade("W", "buy", 200, 250'000, 0.5), scam_trade("W", "sell", 200, 270'000, 0.5)});
}

std::vector<ScamCheckTransaction> buyers_at(const std::vector<std::int64_t>& times) {
  std::vector<ScamCheckTransaction> out;
  for (std::size_t i = 0; i < times.size(); ++i) out.push_back(scam_trade("B" + std::to_string(i), "buy", 10, times[i], 1));
  return out;
}

// A whale and twelve wallets that buy within seconds and sell straight back.
std::vector<ScamCheckTransaction> full_scam() {
  std::vector<ScamCheckTransaction> out{scam_trade("whale", "buy", 1e6, 0, 100.0)};
  for (int i = 0; i < 12; ++i) {
    const std::string w = "bot" + std::to_string(i);
    out.push_back(scam_trade(w, "buy", 50, 300 * i, 0.01));
    out.push_back(scam_trade(w, "sell", 50, 300 * i + 20'000, 0.01));
  }
  return out;
}

struct ScamCase {
  const char* name;
  std::vector<ScamCheckTransaction> transactions;
  double wash;
  double coordinated;
  double concentration;
  config::SuspicionLevel level;
};

class DetectScamPatterns : public ::testing::TestWithParam<ScamCase> {};

TEST_P(DetectScamPatterns, ScoresEachPattern) {
  const ScamCase& c = GetParam();
  const ScamDetectionResult r = detect_scam_patterns(c.transactions);
  EXPECT_NEAR(r.wash_trading_score, c.wash, 1e-9);
  EXPECT_NEAR(r.coordinated_buy_score, c.coordinated, 1e-9);
  EXPECT_NEAR(r.concentration_score, c.concentration, 1e-9);
  EXPECT_NEAR(r.suspicion_score, 0.40 * c.wash + 0.35 * c.coordinated + 0.25 * c.concentration, 1e-9);
  EXPECT_EQ(r.level, c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectScamPatterns,
    ::testing::Values(
        ScamCase{"no_transactions", {}, 0, 0, 0, config::SuspicionLevel::Clean},
        ScamCase{"organic_buyers", organic(), 0, 0, 0, config::SuspicionLevel::Clean},
        ScamCase{"round_trips", round_trips(500, 130'000), 100, 0, 0, config::SuspicionLevel::Medium},
        // A wallet's trades are paired in time order, whatever the order given:
        // its second buy and its sell, two of nine trades.
        ScamCase{"wallet_trades_given_out_of_order",
                 with({scam_trade("W", "buy", 1000, 100'000, 0.5), scam_trade("W", "buy", 1000, 0, 0.5),
                       scam_trade("W", "sell", 1000, 130'000, 0.5)}),
                 400.0 / 9, 0, 0, config::SuspicionLevel::Clean},
        ScamCase{"amount_within_one_percent", round_trips(504, 130'000), 100, 0, 0, config::SuspicionLevel::Medium},
        // Two round trips left: a third of the trades.
        ScamCase{"amount_two_percent_off", round_trips(510, 130'000), 200.0 / 3, 0, 0, config::SuspicionLevel::Low},
        ScamCase{"sell_back_after_a_minute", round_trips(500, 160'001), 200.0 / 3, 0, 0, config::SuspicionLevel::Low},
        ScamCase{"sell_back_at_a_minute", round_trips(500, 160'000), 100, 0, 0, config::SuspicionLevel::Medium},
        ScamCase{"eight_buyers_in_four_seconds",
                 buyers_at({0, 500, 1000, 1500, 2000, 2500, 3000, 3500}),
                 0, 50, 0, config::SuspicionLevel::Clean},
        // Four buyers of equal amounts: each holds a quarter, 5 points above normal.
        ScamCase{"four_buyers_in_exactly_five_seconds", buyers_at({0, 1000, 2000, 5000}), 0, 10, 25.0 / 3,
                 config::SuspicionLevel::Clean},
        // Buys given out of time order are counted in it: four buyers in 5 s, not five.
        ScamCase{"buyers_given_out_of_order", buyers_at({6000, 0, 1000, 2000, 3000}), 0, 10, 0,
                 config::SuspicionLevel::Clean},
        ScamCase{"fourth_buyer_just_outside", buyers_at({0, 1000, 2000, 5001}), 0, 0, 25.0 / 3,
                 config::SuspicionLevel::Clean},
        ScamCase{"whale_buys_eighty_percent",
                 {scam_trade("whale", "buy", 10, 0, 4.0), scam_trade("A", "buy", 10, 60'000, 1.0)},
                 0, 0, 100, config::SuspicionLevel::Low},
        ScamCase{"whale_buys_half",
                 {scam_trade("whale", "buy", 10, 0, 2.0), scam_trade("A", "buy", 10, 60'000, 1.0),
                  scam_trade("B", "buy", 10, 120'000, 1.0)},
                 0, 0, 50, config::SuspicionLevel::Clean},
        // A creation and a capitalised kind are not trades.
        ScamCase{"other_kinds_passed_over",
                 with({scam_trade("W", "create", 1000, 0, 0.5), scam_trade("W", "Sell", 1000, 10'000, 0.5),
                       scam_trade("W", "Buy", 1000, 20'000, 0.5)}),
                 0, 0, 0, config::SuspicionLevel::Clean},
        ScamCase{"full_scam", full_scam(), 100, 100, 100, config::SuspicionLevel::Critical}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetectScamPatterns, FullScamIsFlagged) { EXPECT_TRUE(detect_scam_patterns(full_scam()).is_likely_scam); }

TEST(CombineScamScores, FlagFromEightyFive) {
  struct Case {
    double each;
    bool flagged;
  };
  for (const Case c : {Case{84.9, false}, Case{85.0, true}, Case{100.0, true}, Case{0.0, false}}) {
    const ScamDetectionResult r = combine_scam_scores(c.each, c.each, c.each);
    EXPECT_NEAR(r.suspicion_score, c.each, 1e-9);
    EXPECT_EQ(r.is_likely_scam, c.flagged) << c.each;
    EXPECT_EQ(r.level, config::suspicion_level_for_score(r.suspicion_score));
  }
}

TEST(LogScamDetection, WarnLineUnderTheCallersTarget) {
  quorvel::testing::LogCapture capture;
  const logging::Logger log{"quorvel_v2_lib::cache::token_cache"};
  const ScamDetectionResult r = combine_scam_scores(100, 50, 0);  // 57.5
  logging::set_level(logging::Level::Warn);
  log_scam_detection(log, "Mint1111", r);
  ASSERT_EQ(capture.count("?? [SCAM-DETECTION] Mint1111 - Suspicion Level: Medium (Score: 57.5)"), 1u);
  EXPECT_TRUE(capture.contains("quorvel_v2_lib::cache::token_cache"));
  logging::set_level(logging::Level::Error);
  log_scam_detection(log, "Mint2222", r);
  EXPECT_FALSE(capture.contains("Mint2222"));
}

}  // namespace
}  // namespace quorvel::cache
