/*
 * Checks score_token by its properties rather than by exact scores: results stay within 0 to 100,
 * and each input pushes the scores the expected way from a middling token. Fixed values are
 * expected just where they are part of the contract, such as the frontend blend and the limits
 * between grades.
 */
#include "cache/token_scores.hpp"

#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::cache {
namespace {

// Middling values leave the scores room to move both up and down; a score already at 0 or 100
// could not pass the strict comparisons below.
ScoreInputs typical() {
  ScoreInputs in;
  in.buy_volume = 10.0;
  in.sell_volume = 5.0;
  in.tx_per_minute = 4.0;
  in.price_change_pct = 20.0;
  in.age_minutes = 30.0;
  in.idle_minutes = 1.0;
  in.behavior = 80.0;
  return in;
}

// A NaN score fails here as well, since every comparison with NaN is false.
void expect_in_range(const TokenScores& s) {
  for (double v : {s.activity, s.momentum, s.freshness, s.explosion, s.comprehensive, s.frontend}) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 100.0);
  }
}

// Infinite volumes matter because a share such as infinity over infinity is NaN, which a plain
// clamp can let through. Negative ages and a missing behavior are covered too.
TEST(TokenScores, StayWithinZeroToHundredAtTheExtremes) {
  const double inf = std::numeric_limits<double>::infinity();
  const ScoreInputs cases[] = {
      {},
      {1e12, 0.0, 1e9, 1e9, 0.0, 0.0, 100.0},
      {0.0, 1e12, 0.0, -100.0, 1e9, 1e9, 0.0},
      {inf, 0.0, inf, inf, -5.0, -5.0, std::nullopt},
      {1.0, 1.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0, std::nullopt},
  };
  for (const auto& in : cases) expect_in_range(score_token(in));
}

// Each change of the inputs moves the comprehensive score the stated way.
TEST(TokenScores, ComprehensiveMovesWithItsInputs) {
  struct Case {
    const char* what;
    std::function<void(ScoreInputs&)> change;
    bool raises;
  };
  const Case cases[] = {
      {"more buy volume", [](ScoreInputs& in) { in.buy_volume *= 3; }, true},
      {"more trades per minute", [](ScoreInputs& in) { in.tx_per_minute *= 3; }, true},
      {"a higher price change", [](ScoreInputs& in) { in.price_change_pct = 150.0; }, true},
      {"a healthier behaviour", [](ScoreInputs& in) { in.behavior = 100.0; }, true},
      {"an older token", [](ScoreInputs& in) { in.age_minutes = 600.0; }, false},
      {"more sell pressure", [](ScoreInputs& in) { in.sell_volume *= 4; in.buy_volume /= 2; }, false},
      {"a long idle time", [](ScoreInputs& in) { in.idle_minutes = 120.0; }, false},
  };
  const double base = score_token(typical()).comprehensive;
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so the changes do not add up.
    ScoreInputs in = typical();
    c.change(in);
    const double moved = score_token(in).comprehensive;
    if (c.raises) {
      EXPECT_GT(moved, base) << c.what;
    } else {
      EXPECT_LT(moved, base) << c.what;
    }
  }
}

TEST(TokenScores, PartScoresFollowTheirOwnInputs) {
  ScoreInputs in = typical();
  const TokenScores base = score_token(in);
  in.age_minutes = 0.0;
  EXPECT_GT(score_token(in).freshness, base.freshness);
  in = typical();
  in.buy_volume = 40.0;
  EXPECT_GT(score_token(in).explosion, base.explosion);
  EXPECT_GT(score_token(in).momentum, base.momentum);
  // Inputs without any trades count as neutral momentum, not as the lowest.
  EXPECT_DOUBLE_EQ(score_token({}).momentum, 50.0);
  // For example, a comprehensive score of 60 and an explosion score of 40 blend to 42 + 12 = 54.
  EXPECT_DOUBLE_EQ(base.frontend, 0.7 * base.comprehensive + 0.3 * base.explosion);
}

// Lower limits belong to the higher zone: 49.9 is still "watch" and 50.0 is "warm". Priority does
// not step at the same places, as both of these scores have priority 3.
TEST(TokenScores, GradesByScore) {
  const std::tuple<double, const char*, std::int32_t> cases[] = {
      {0.0, "watch", 1},  {24.9, "watch", 2},   {25.0, "watch", 2},   {49.9, "watch", 3},
      {50.0, "warm", 3},  {74.9, "warm", 4},    {75.0, "hot", 4},     {100.0, "hot", 5},
  };
  for (const auto& [score, zone, priority] : cases) {
    EXPECT_EQ(zone_category(score), zone) << score;
    EXPECT_EQ(priority_level(score), priority) << score;
  }
  const std::pair<double, const char*> risks[] = {{100.0, "healthy"}, {70.0, "healthy"}, {69.9, "moderate"},
                                                  {40.0, "moderate"}, {39.9, "risky"},   {0.0, "risky"}};
  for (const auto& [behavior, level] : risks) EXPECT_EQ(risk_level(behavior), level) << behavior;
}

}  // namespace
}  // namespace quorvel::cache
