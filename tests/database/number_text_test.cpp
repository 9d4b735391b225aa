#include "database/number_text.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>

namespace quorvel::database {
namespace {

TEST(NumberText, ShortestPlainDecimal) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {10.0, "10"},
      {12.0, "12"},
      {0.05, "0.05"},
      {2.5, "2.5"},
      {0.0000001, "0.0000001"},
      {1.5e-10, "0.00000000015"},
      {1e21, "1000000000000000000000"},
      {123456.789, "123456.789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.value), c.text) << c.text;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(parse_number_text(c.text), c.value) << c.text;
    }
  }
}

TEST(NumberText, ReadsSignedDecimalsExponentsAndWords) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"5", 5.0},       {"+5", 5.0},      {"-5", -5.0},          {"5.", 5.0},        {".5", 0.5},
      {"1e3", 1000.0},  {"1E-2", 0.01},   {"2.5e+1", 25.0},      {"inf", inf},       {"Infinity", inf},
      {"-INF", -inf},   {"1e400", inf},   {"-1e400", -inf},      {"1e-400", 0.0},    {"0.000e999999", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number_text(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isnan(parse_number_text("nan").value()));
  EXPECT_TRUE(std::isnan(parse_number_text("NaN").value()));
}

TEST(NumberText, RefusesAnythingElse) {
  const char* const texts[] = {"", " 5", "5 ", "abc", ".", "e5", "1e", "5e+", "0x10", "1_000",
                               "1,5", "--5", "+-5", "in", "infinit", "nan(1)", "5f", "1.2.3"};
  for (const char* text : texts) EXPECT_EQ(parse_number_text(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
}  // namespace quorvel::database
