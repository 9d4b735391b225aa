/*
 * Checks how a candle is written and read in two forms, JSON text and a JSON value. The text keeps
 * the declared field order while the value sorts its keys, and either must read back to an equal
 * candle.
 */
#include "indicators/candle.hpp"

#include <limits>

#include <gmock/gmock.h>

namespace quorvel::indicators {
namespace {

// The prices are exact in binary, so their text is predictable to the digit. The two optional
// fields stay unset.
Candle sample() {
  Candle c;
  c.timestamp = 1700000000000;
  c.open = 0.5;
  c.high = 2.0;
  c.low = 0.25;
  c.close = 1.0;
  c.volume = 3.5;
  return c;
}

TEST(Candle, TextKeepsDeclarationOrderAndWritesAbsentAsNull) {
  std::string text;
  sample().to_json(text);
  EXPECT_EQ(text,
            R"({"timestamp":1700000000000,"open":0.5,"high":2.0,"low":0.25,"close":1.0,"volume":3.5,)"
            R"("comprehensive_score":null,"rsi_value":null})");
}

TEST(Candle, ValueHasSortedKeys) {
  std::vector<std::string> keys;
  const nlohmann::json value = sample().to_value();
  for (const auto& item : value.items()) keys.push_back(item.key());
  // `nlohmann::json` keeps object keys sorted, so the order differs from that of the text form.
  EXPECT_THAT(keys, ::testing::ElementsAre("close", "comprehensive_score", "high", "low", "open", "rsi_value",
                                           "timestamp", "volume"));
}

TEST(Candle, RoundTripsThroughBothForms) {
  Candle c = sample();
  // Both optional fields are set, so a reader that dropped one would fail the comparison.
  c.comprehensive_score = 61.5;
  c.rsi_value = 42.0;
  std::string text;
  c.to_json(text);
  auto from_text = Candle::from_text(text);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, c);
  auto from_value = Candle::from_value(c.to_value());
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, c);
}

// A period whose prices were all NaN keeps a low of +infinity, which JSON
// cannot hold.
TEST(Candle, InfiniteLowIsWrittenAsNull) {
  Candle c = sample();
  c.low = std::numeric_limits<double>::infinity();
  std::string text;
  c.to_json(text);
  EXPECT_THAT(text, ::testing::HasSubstr(R"("low":null)"));
}

TEST(Candle, ReaderRequiresThePriceFieldsButNotTheOptionalOnes) {
  // Whole numbers are accepted for the price fields, and both optional keys may be left out.
  EXPECT_TRUE(Candle::from_text(R"({"timestamp":1,"open":1,"high":1,"low":1,"close":1,"volume":0})").ok());
  // Lacks just `close`, which the error must name.
  auto missing = Candle::from_text(R"({"timestamp":1,"open":1,"high":1,"low":1,"volume":0})");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), ::testing::HasSubstr("missing field `close`"));
}

}  // namespace
}  // namespace quorvel::indicators
