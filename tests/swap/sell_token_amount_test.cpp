#include "swap/sell_token_amount.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::swap {
namespace {

TEST(SellTokenAmount, DecimalQuotientToNinePlaces) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double sol, price, tokens;
  };
  const std::vector<Case> cases = {
      {"the worked preview", 0.5, 0.000001, 500000.0},
      {"a third, cut at nine places", 1.0, 3.0, 0.333333333},
      {"a half rounds to the even digit below", 0.0000000025, 1.0, 0.000000002},
      {"a half rounds to the even digit above", 0.0000000035, 1.0, 0.000000004},
      {"a price of nothing gives nothing", 1.0, 0.0, 0.0},
      {"a NaN price counts as 1", 0.75, kNaN, 0.75},
      {"an infinite price counts as 1", 0.75, kInf, 0.75},
      {"a NaN amount counts as 0", kNaN, 0.001, 0.0},
      {"an infinite amount counts as 0", kInf, 0.001, 0.0},
      {"a price below the finest place counts as nothing", 1.0, 1e-30, 0.0},
      // 10^29 tokens lies beyond the decimal range.
      {"beyond the decimal range, the double quotient", 1e20, 1e-9, 1e20 / 1e-9},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(sell_token_amount(c.sol, c.price), c.tokens) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::swap
