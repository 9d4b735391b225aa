/*
 * Pins down the score given to a token and the ranking built on it. token_quality adds points for
 * price change, holders, recent trading, volume and a usable price, with a heavy penalty and a
 * surge bonus. best_mints drops unfit tokens, sorts the rest by that score with two tie-breakers,
 * and cuts the list to a limit.
 */
#include "database/token_quality.hpp"

#include <gmock/gmock.h>

namespace quorvel::database {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kMinute = 60'000;

// Age comes before volume here but after it in TokenStanding, so the two swap places in the
// initializer.
TokenStanding standing(const std::string& mint, double change, std::int64_t holders, std::int64_t age_ms,
                       double volume) {
  return {mint, true, 0.000001, change, holders, volume, age_ms};
}

TEST(TokenQuality, EachTermAtItsEdges) {
  struct Case {
    TokenStanding token;
    int quality;
  };
  // The base token: change 0 (50), 6 holders (0), traded an hour and a
  // minute ago (0), no volume (0), priced (25).
  const auto base = [](auto change) { return standing("m", change, 6, 61 * kMinute, 0); };
  // Change, holder and volume steps start above their limits: 5.0 still earns 50, and 5.01 earns
  // 100. Age limits are inclusive, so exactly 60 minutes earns 50. The penalized tokens also lose
  // the 25 for price, hence 50 - 1000. The surge cases miss one condition at a time: at 200
  // holders or 31 minutes the 300 is gone.
  const Case cases[] = {
      {base(0.0), 75},
      {base(-10.0), 25},
      {base(5.0), 75},
      {base(5.01), 125},
      {base(20.01), 175},
      {base(50.01), 225},
      {standing("m", 0, 21, 61 * kMinute, 0), 100},
      {standing("m", 0, 51, 61 * kMinute, 0), 125},
      {standing("m", 0, 101, 61 * kMinute, 0), 150},
      {standing("m", 0, 501, 61 * kMinute, 0), 175},
      {standing("m", 0, 1001, 61 * kMinute, 0), 200},
      {standing("m", 0, 6, 60 * kMinute, 0), 125},
      {standing("m", 0, 6, 30 * kMinute, 0), 150},
      {standing("m", 0, 6, 15 * kMinute, 0), 175},
      {standing("m", 0, 6, 5 * kMinute, 0), 200},
      {standing("m", 0, 6, 61 * kMinute, 100.5), 95},
      {standing("m", 0, 6, 61 * kMinute, 1000.5), 105},
      {standing("m", 0, 6, 61 * kMinute, 10000.5), 115},
      {standing("m", 0, 6, 61 * kMinute, 50000.5), 125},
      // Five holders or a dust price cost 1000.
      {standing("m", 0, 5, 61 * kMinute, 0), 50 - 1000},
      {{"m", true, 0.00000001, 0.0, 6, 0.0, 61 * kMinute}, 50 - 1000},
      // A surge: more than 100 %, more than 200 holders, traded within 30 minutes.
      {standing("m", 100.5, 201, 30 * kMinute, 0), 200 + 75 + 75 + 25 + 300},
      {standing("m", 100.5, 200, 30 * kMinute, 0), 200 + 75 + 75 + 25},
      {standing("m", 100.5, 201, 31 * kMinute, 0), 200 + 75 + 50 + 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(token_quality(c.token), c.quality);
  }
}

TEST(TokenQuality, BestMintsByQualityThenChangeThenHolders) {
  // The three ties score 120 each, since a change of 4 earns no more than 0. Without its false
  // flag, "no-score" would reach 525 like "high" and beat it on change.
  std::vector<TokenStanding> tokens = {
      standing("low", 0, 6, 61 * kMinute, 0),
      standing("high", 60, 1001, kMinute, 60000),
      standing("tie-more-holders", 0, 25, 61 * kMinute, 200),  // 50 + 25 + 20 + 25 = 120
      standing("tie-fewer-holders", 0, 22, 61 * kMinute, 200),
      standing("tie-higher-change", 4, 22, 61 * kMinute, 200),
      {"no-score", false, 1.0, 90, 2000, 1e6, 0},
      {"dust", true, 0.00000001, 90, 2000, 1e6, 0},
      standing("four-holders", 90, 4, 0, 1e6),
  };
  // Five of eight are returned although the limit is 10, so unfit tokens are left out, not ranked
  // last.
  EXPECT_THAT(best_mints(tokens, 10),
              ElementsAre("high", "tie-higher-change", "tie-more-holders", "tie-fewer-holders", "low"));
  EXPECT_THAT(best_mints(tokens, 2), ElementsAre("high", "tie-higher-change"));
  EXPECT_THAT(best_mints(tokens, 0), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quorvel::database
