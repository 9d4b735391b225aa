/*
 * Checks a decimal type with a 96-bit whole-number coefficient, a sign and up to 28 decimal
 * places. Results are mostly compared as text, because the number of places kept is part of the
 * expected behaviour and equality by value would hide it. Operations that can fail return an empty
 * optional, shown here as "none".
 */
#include "utils/decimal.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::utils {
namespace {

// 2^96 - 1, the largest coefficient.
constexpr const char* kMax = "79228162514264337593543950335";
constexpr const char* kNone = "none";

Decimal dec(const char* text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  // After a failed parse the test is already marked as failed; zero lets the remaining cases run.
  return d.value_or(Decimal());
}

std::string shown(const std::optional<Decimal>& d) { return d ? d->to_string() : kNone; }

TEST(DecimalFromDouble, DropsTheBinaryExcess) {
  struct Case {
    double value;
    const char* expected;
  };
  // Fractions lose the tail left by binary storage: 0.1 + 0.2 is 0.30000000000000004 as a double
  // and becomes 0.3. Large whole numbers keep the double's exact value, so 1e28 shows as
  // 9999999999999999583119736832. 0x1p96 is one above kMax and has no result.
  const Case cases[] = {
      {0.1, "0.1"},
      {0.15, "0.15"},
      {0.1 + 0.2, "0.3"},
      {-0.1, "-0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {1.0 / 7, "0.1428571428571429"},
      {123.456, "123.456"},
      {1000000000000000.2, "1000000000000000"},
      {1e16 + 2, "10000000000000002"},
      {1152921504606846976.0, "1152921504606846976"},
      {1e28, "9999999999999999583119736832"},
      {7.9e28, "78999999999999996926548246528"},
      // Digits beyond the 28th place are cut one at a time, each rounding half
      // up, so 4.5e-29 ends as one unit of the 28th place.
      {4.5e-29, "0.0000000000000000000000000001"},
      {5e-29, "0.0000000000000000000000000001"},
      {3e-29, "0"},
      {1e-300, "0"},
      {0.0, "0"},
      {-0.0, "0"},
      {0x1p96, kNone},
      {-8e28, kNone},
      {std::numeric_limits<double>::infinity(), kNone},
      {std::numeric_limits<double>::quiet_NaN(), kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(Decimal::from_double(c.value)), c.expected) << c.value;
}

TEST(DecimalParse, TextForms) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // Trailing zeros survive, so "0.050" keeps three places. 28 places are accepted and 29 refused
  // rather than rounded; exponents and spaces are refused as well.
  const Case cases[] = {
      {"0.5", "0.5"},      {"+7", "7"},       {"-12.345", "-12.345"}, {"0.050", "0.050"},  {".5", "0.5"},
      {"5.", "5"},         {kMax, kMax},      {"79228162514264337593543950336", kNone},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"0.00000000000000000000000000001", kNone},
      {"", kNone},         {"-", kNone},      {".", kNone},           {"1.2.3", kNone},    {"1e5", kNone},
      {" 1", kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(Decimal::parse(c.text)), c.shown) << c.text;
}

TEST(DecimalArithmetic, ExactWhereItFitsRoundedHalfEvenWhereNot) {
  enum Op { Add, Sub, Mul, Div };
  struct Case {
    const char* a;
    Op op;
    const char* b;
    const char* expected;
  };
  // kMax is odd, so the tie at kMax + 0.5 goes up to the even 2^96 and out of range, while + 0.4
  // falls back to kMax. Products keep the places of both factors: 1.5 * -2 is -3.0. Past 28 places
  // they are rounded: 15 units of the last place times 0.1 is 1.5 units and gives 2, and 25 units
  // give 2.5 and also 2. Quotients drop trailing zeros, so 1.0 / 1 is "1".
  const Case cases[] = {
      {"0.1", Add, "0.2", "0.3"},
      {"1.5", Add, "-2.25", "-0.75"},
      {"-1.5", Add, "1.5", "0.0"},
      {kMax, Add, "0.4", kMax},
      {kMax, Add, "0.5", kNone},  // rounds up past the range
      {kMax, Add, "1", kNone},
      {"0.15", Sub, "0.1", "0.05"},
      {"-" "79228162514264337593543950335", Sub, "1", kNone},
      {"0.1", Mul, "0.1", "0.01"},
      {"1.5", Mul, "-2", "-3.0"},
      {kMax, Mul, "10", kNone},
      {"0.0000000000000000000000000005", Mul, "0.1", "0.0000000000000000000000000000"},
      {"0.0000000000000000000000000015", Mul, "0.1", "0.0000000000000000000000000002"},
      {"0.0000000000000000000000000025", Mul, "0.1", "0.0000000000000000000000000002"},
      {"0.3333333333333333333333333333", Mul, "100", "33.333333333333333333333333330"},
      {"1", Div, "3", "0.3333333333333333333333333333"},
      {"2", Div, "3", "0.6666666666666666666666666667"},
      {"20", Div, "3", "6.6666666666666666666666666667"},
      {"0.05", Div, "0.1", "0.5"},
      {"1.0", Div, "1", "1"},
      {"1", Div, "0.00001", "100000"},
      {"-1", Div, "8", "-0.125"},
      {"0.0000000000000000000000000001", Div, "2", "0"},
      {"0.0000000000000000000000000003", Div, "2", "0.0000000000000000000000000002"},
      {"1", Div, kMax, "0"},
      {kMax, Div, "0.1", kNone},
      {"1", Div, "0", kNone},
      {"0", Div, "0.000", kNone},
  };
  for (const auto& c : cases) {
    const Decimal a = dec(c.a);
    const Decimal b = dec(c.b);
    std::optional<Decimal> r;
    switch (c.op) {
      case Add: r = a.checked_add(b); break;
      case Sub: r = a.checked_sub(b); break;
      case Mul: r = a.checked_mul(b); break;
      case Div: r = a.checked_div(b); break;
    }
    EXPECT_EQ(shown(r), c.expected) << c.a << " op" << c.op << " " << c.b;
  }
}

TEST(DecimalCompare, ByValue) {
  // Places do not matter for equality, nor does the sign of a zero.
  EXPECT_EQ(dec("0.10"), dec("0.1"));
  EXPECT_LT(dec("-1"), dec("0.5"));
  EXPECT_LT(dec("-2"), dec("-1.5"));
  EXPECT_GT(dec("1.0001"), dec("1"));
  EXPECT_GT(dec(kMax), dec("0.0000000000000000000000000001"));
  EXPECT_EQ(Decimal(), dec("-0.000"));
  EXPECT_TRUE(dec("-0.000").is_zero());
}

TEST(DecimalRound, HalvesGoToTheEvenDigit) {
  struct Case {
    const char* value;
    unsigned places;
    const char* expected;
  };
  // 2487.4625 at 3 places is a tie and stays at the even 2; 0.00000000250001 is just past its tie
  // and goes up to 3. Values with fewer places are not padded, so 0.12 stays as it is, but a carry
  // keeps the nine places: 1.000000000.
  const Case cases[] = {
      {"2512.4625000005", 9, "2512.462500000"}, {"0.0000000005", 9, "0.000000000"},
      {"0.0000000015", 9, "0.000000002"},       {"0.00000000250001", 9, "0.000000003"},
      {"-0.0000000015", 9, "-0.000000002"},     {"2487.4625", 3, "2487.462"},
      {"0.5", 0, "0"},                          {"1.5", 0, "2"},
      {"0.12", 9, "0.12"},                      {kMax, 0, kMax},
      {"0.9999999999999999999999999999", 9, "1.000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.value).round_half_even(c.places).to_string(), c.expected) << c.value << " at " << c.places;
  }
}

TEST(DecimalToDouble, Nearest) {
  EXPECT_EQ(dec("0.1").to_double(), 0.1);
  EXPECT_EQ(dec("0.3333333333333333333333333333").to_double(), 1.0 / 3);
  EXPECT_EQ(dec("-100").to_double(), -100.0);
  EXPECT_EQ(dec("50.0").to_double(), 50.0);
  // A double has 53 significant bits, too few for 2^96 - 1, so the nearest one is 2^96, a value
  // from_double refuses.
  EXPECT_EQ(dec(kMax).to_double(), 0x1p96);
  EXPECT_EQ(dec("0.0000000000000000000000000001").to_double(), 1e-28);
  EXPECT_EQ(Decimal(-7).to_double(), -7.0);
}

}  // namespace
}  // namespace quorvel::utils
