/*
 * Checks the short token summary from both ends: how it is written as JSON text, and how
 * build_display_rows fills it from full token records. The text tests pin the key order, the null
 * for each missing member, and the forms of lists and of an absent summary. The display tests pin
 * the two helpers for liquidity text and score colour on their own, then expect their results
 * inside the built rows.
 */
#include "radar/radar_token_summary.hpp"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "radar/display_rows.hpp"
#include "utils/json/convert.hpp"

namespace quorvel::radar {
namespace {

namespace ujson = utils::json;
constexpr double kSummaryNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RadarTokenSummaryText, TwentyKeysInDeclaredOrderWithoutWhiteSpace) {
  RadarTokenSummary s;
  // Holds a quote, a backslash and a newline. The expected text is a raw string, so the
  // backslashes there are real characters of the JSON.
  s.mint = "Mint\"1\\\n";
  s.symbol = "MOON";
  s.price_formatted = "$0.001";
  s.price_change_total = -12.5;
  // A value that is present but NaN is written as null, just like a member never set.
  s.comprehensive_score = kSummaryNaN;
  s.tx_per_min = 3.0;
  s.price_value = 0.001;
  s.liquidity_usd = 2500.0;
  s.liquidity_formatted = "$2.50K";
  s.score_color = "#ef4444";
  s.holder_count = 0;
  s.twitter = "https://x.com/m";
  EXPECT_EQ(ujson::to_text(s),
            R"({"mint":"Mint\"1\\\n","symbol":"MOON","price_formatted":"$0.001","price_change_total":-12.5,)"
            R"("comprehensive_score":null,"image":null,"market_cap_formatted":null,"tx_per_min":3.0,)"
            R"("age_formatted":null,"price_value":0.001,"market_cap_value":null,"liquidity_usd":2500.0,)"
            R"("liquidity_formatted":"$2.50K","score_color":"#ef4444","holder_count":0,"top_10_holders_ratio":null,)"
            R"("dev_percentage":null,"website":null,"twitter":"https://x.com/m","telegram":null})");
}

TEST(RadarTokenSummaryText, ListsAndMissingSummaries) {
  EXPECT_EQ(ujson::to_text(std::vector<RadarTokenSummary>{}), "[]");
  // An absent summary is null as a whole, while a present one with only a mint still writes all
  // twenty keys.
  EXPECT_EQ(ujson::to_text(std::optional<RadarTokenSummary>{}), "null");
  RadarTokenSummary bare;
  bare.mint = "M";
  const std::string one =
      R"({"mint":"M","symbol":null,"price_formatted":null,"price_change_total":null,"comprehensive_score":null,)"
      R"("image":null,"market_cap_formatted":null,"tx_per_min":null,"age_formatted":null,"price_value":null,)"
      R"("market_cap_value":null,"liquidity_usd":null,"liquidity_formatted":null,"score_color":null,)"
      R"("holder_count":null,"top_10_holders_ratio":null,"dev_percentage":null,"website":null,"twitter":null,)"
      R"("telegram":null})";
  EXPECT_EQ(ujson::to_text(std::optional<RadarTokenSummary>(bare)), one);
  EXPECT_EQ(ujson::to_text(std::vector<RadarTokenSummary>{bare, bare}), "[" + one + "," + one + "]");
}

TEST(DisplayRows, LiquidityTextHasTwoDecimalsAndItsSuffix) {
  // The suffix is chosen from the amount before rounding, and each limit belongs to the larger
  // unit. 999'999.999 is below a million, so it is divided by 1'000 and rounds to "$1000.00K";
  // 999.999 likewise gives "$1000.00" without a suffix. A minus sign follows the dollar sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {1'500'000.0, "$1.50M"}, {1'000'000.0, "$1.00M"}, {999'999.999, "$1000.00K"}, {2'500.0, "$2.50K"},
      {1'000.0, "$1.00K"},     {999.999, "$1000.00"},   {999.0, "$999.00"},        {999.5, "$999.50"},
      {0.0, "$0.00"},          {-5.0, "$-5.00"},
  };
  for (const auto& [usd, text] : cases) EXPECT_EQ(liquidity_text(usd), text) << usd;
}

TEST(DisplayRows, ScoreColourStepsAtEachThreshold) {
  // Each threshold, 80, 65, 50 and 35, belongs to the upper step: 80.0 is still in the top colour
  // and 79.99 is not. NaN ends in the lowest step, as it satisfies no comparison with a threshold.
  const std::vector<std::pair<double, std::string>> cases = {
      {100.0, "#22c55e"}, {80.0, "#22c55e"}, {79.99, "#84cc16"}, {65.0, "#84cc16"}, {50.0, "#eab308"},
      {35.0, "#f97316"},  {34.99, "#ef4444"}, {-1.0, "#ef4444"}, {kSummaryNaN, "#ef4444"},
  };
  for (const auto& [score, colour] : cases) EXPECT_EQ(score_color(score), colour) << score;
}

TEST(DisplayRows, CopiesPicksAndLeavesOutBlanksAndNonPositivePrices) {
  records::TokenData t;
  t.mint = "MintA";
  t.symbol = "   ";
  // Not blank, so it is copied with its outer spaces; the blank test must not trim what it keeps.
  t.image = " pic ";
  t.website = "\t\n";
  t.twitter = "https://x.com/a";
  // A no-break space is outside ASCII, so a check for ASCII white space alone would keep this
  // text.
  t.price_formatted = "\u00a0";
  t.market_cap_formatted = "$5K";
  t.age_formatted = "";
  t.price_change_total = -3.0;
  t.comprehensive_score = 66.0;
  t.tx_velocity_per_minute = 1.5;
  // Zero counts as no price and is left out, whereas the zero holder_count below is a real count
  // and stays.
  t.current_price = 0.0;
  t.current_market_cap = 5000.0;
  t.liquidity_usd = 1'500'000.0;
  t.holder_count = 0;
  t.top_10_holders_ratio = 12.0;
  records::TokenData other;
  other.mint = "MintB";
  other.current_price = kSummaryNaN;
  other.current_market_cap = -1.0;

  const auto rows = build_display_rows({t, other});
  ASSERT_EQ(rows.size(), 2u);
  // Compared as a whole, so members not set here are expected to be absent: symbol, website,
  // price_formatted, age_formatted and price_value. Two members are derived: 1'500'000 gives
  // "$1.50M", and a score of 66 lies between 65 and 80.
  RadarTokenSummary expected;
  expected.mint = "MintA";
  expected.image = " pic ";
  expected.twitter = "https://x.com/a";
  expected.market_cap_formatted = "$5K";
  expected.price_change_total = -3.0;
  expected.comprehensive_score = 66.0;
  expected.tx_per_min = 1.5;
  expected.market_cap_value = 5000.0;
  expected.liquidity_usd = 1'500'000.0;
  expected.liquidity_formatted = "$1.50M";
  expected.score_color = "#84cc16";
  expected.holder_count = 0;
  expected.top_10_holders_ratio = 12.0;
  EXPECT_EQ(rows[0], expected);

  EXPECT_EQ(rows[1].mint, "MintB");
  // Tests presence, not value: an optional holding 0.0 would still count as true and fail here.
  EXPECT_FALSE(rows[1].price_value);
  EXPECT_FALSE(rows[1].market_cap_value);
  EXPECT_FALSE(rows[1].liquidity_usd);
  EXPECT_FALSE(rows[1].liquidity_formatted);
  EXPECT_FALSE(rows[1].holder_count);
  EXPECT_EQ(rows[1].price_change_total, 0.0) << "always present";
  EXPECT_EQ(rows[1].tx_per_min, 0.0);
  EXPECT_EQ(rows[1].score_color, "#ef4444");
  EXPECT_TRUE(build_display_rows({}).empty());
  EXPECT_THAT(display_row_mints(rows), ::testing::ElementsAre("MintA", "MintB"));
}

}  // namespace
}  // namespace quorvel::radar
