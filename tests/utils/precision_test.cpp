/*
 * Checks profit figures, as a percentage and as an amount, that are worked out in decimals so that
 * short inputs give short answers. Unusable inputs count as zero, while a result too large for the
 * decimal type comes back as an error.
 */
#include "utils/precision.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::utils {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PrecisePnlPct, ExactPercentages) {
  struct Case {
    double base;
    double current;
    double expected;
  };
  // The rule is (current - base) / base * 100, so 0.1 to 0.15 gives 50. A base that counts as zero
  // gives 0 instead of a division, and a current of NaN counts as zero, a loss of 100.
  const Case cases[] = {
      {0.1, 0.15, 50.0},
      {0.1, 0.3, 200.0},
      {0.0, 0.15, 0.0},
      {-0.0, 5.0, 0.0},
      {kNaN, 0.15, 0.0},
      {kInf, 0.15, 0.0},
      {1e30, 0.15, 0.0},   // no decimal holds the base: it counts as zero
      {2.5, 0.0, -100.0},
      {2.5, kNaN, -100.0},
      {2.5, 2.5, 0.0},
      {0.00002, 0.00001, -50.0},
      {3.0, 1.0, -66.66666666666667},
  };
  for (const auto& c : cases) {
    auto pct = precise_pnl_pct(c.base, c.current);
    ASSERT_TRUE(pct.ok()) << c.base << " -> " << c.current;
    EXPECT_EQ(pct.value(), c.expected) << c.base << " -> " << c.current;
  }
}

TEST(PrecisePnlPct, RatiosBeyondTheDecimalRangeAreErrors) {
  // The first ratio is 1e10 / 1e-20 = 1e30, which is refused; 1e10 / 1e-10 * 100 = 1e22 below
  // still fits.
  for (auto [base, current] : {std::pair{1e-20, 1e10}, std::pair{1e-27, 1e5}}) {
    auto pct = precise_pnl_pct(base, current);
    EXPECT_FALSE(pct.ok()) << base << " -> " << current;
  }
  // Large but representable ratios still answer.
  auto big = precise_pnl_pct(1e-10, 1e10);
  ASSERT_TRUE(big.ok());
  EXPECT_DOUBLE_EQ(big.value(), 1e22);
}

TEST(PrecisePnlPctDecimal, WorksOnDecimalsAsGiven) {
  using utils::Decimal;
  auto pct = precise_pnl_pct_decimal(*Decimal::parse("0.000"), *Decimal::parse("5"));
  ASSERT_TRUE(pct.ok());
  EXPECT_TRUE(pct->is_zero());
  pct = precise_pnl_pct_decimal(*Decimal::parse("3"), *Decimal::parse("4"));
  ASSERT_TRUE(pct.ok());
  // The closing 0 fits a quotient of 0.333... that is rounded first and multiplied by 100
  // afterwards.
  EXPECT_EQ(pct->to_string(), "33.333333333333333333333333330");
}

TEST(PrecisePnlSol, GainInSol) {
  struct Case {
    double current;
    double entry;
    double amount;
    double expected;
  };
  // The gain is amount * (current / entry - 1). For 0.3, 0.1 and 0.1 that is 0.1 * 2 = 0.2
  // exactly, where plain doubles would fall just short.
  const Case cases[] = {
      {0.15, 0.1, 1.0, 0.5},
      {0.15, 0.0, 1.0, 0.0},
      {0.15, kNaN, 1.0, 0.0},
      {0.05, 0.1, 2.0, -1.0},
      {0.0, 0.1, 2.0, -2.0},
      {kNaN, 0.1, 0.3, -0.3},
      {0.3, 0.1, 0.1, 0.2},
  };
  for (const auto& c : cases) {
    auto gain = precise_pnl_sol(c.current, c.entry, c.amount);
    ASSERT_TRUE(gain.ok()) << c.current << " " << c.entry << " " << c.amount;
    EXPECT_EQ(gain.value(), c.expected) << c.current << " " << c.entry << " " << c.amount;
  }
  EXPECT_FALSE(precise_pnl_sol(1e20, 1e-20, 1e9).ok());
}

}  // namespace
}  // namespace quorvel::utils
