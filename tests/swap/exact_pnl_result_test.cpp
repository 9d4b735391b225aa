/*
 * Checks the JSON text of a trade's profit result and the percentage by which the exact profit
 * departs from the estimate. Two tests fill a result by hand and compare the whole text, which
 * fixes the key order, the form of the numbers and each null. The third runs pairs of figures
 * through the percentage function.
 */
#include "swap/exact_pnl_result.hpp"

#include <gtest/gtest.h>

namespace quorvel::swap {
namespace {

TEST(ExactPnlResult, WithoutExactDataTheExactFiguresAreNull) {
  ExactPnlResult r;
  r.trade_id = "trade_7";
  r.estimated_pnl_sol = 0.05;
  r.estimated_pnl_pct = 10.0;
  EXPECT_EQ(r.to_json(),
            R"({"trade_id":"trade_7","has_exact_data":false,"exact_pnl_sol":null,"exact_pnl_pct":null,)"
            R"("estimated_pnl_sol":0.05,"estimated_pnl_pct":10.0,"sol_spent":null,"sol_received":null,)"
            R"("difference_pct":null})");
}

TEST(ExactPnlResult, WithExactDataAndAnUnreadableSellResult) {
  ExactPnlResult r;
  r.trade_id = "trade_7";
  r.has_exact_data = true;
  r.exact_pnl_sol = 0.04;
  r.exact_pnl_pct = 8.0;
  r.estimated_pnl_sol = 0.05;
  r.estimated_pnl_pct = 10.0;
  // The amount received stays unset, so its key prints null while the exact figures beside it keep
  // their values.
  r.sol_spent = 0.5;
  r.difference_pct = pnl_difference_pct(8.0, 10.0);
  EXPECT_EQ(r.to_json(),
            R"({"trade_id":"trade_7","has_exact_data":true,"exact_pnl_sol":0.04,"exact_pnl_pct":8.0,)"
            R"("estimated_pnl_sol":0.05,"estimated_pnl_pct":10.0,"sol_spent":0.5,"sol_received":null,)"
            R"("difference_pct":-20.0})");
}

TEST(ExactPnlResult, DifferenceIsRelativeToTheEstimateAtLeastOneHundredth) {
  struct Case {
    double exact;
    double estimated;
    double difference;
  };
  // The difference is exact minus estimate over the estimate's size, so the sign survives a loss:
  // -12 against -10 is -2 / 10, or -20 %. The divisor is at least 0.01: 0.011 against 0.005 is
  // 0.006 / 0.01, or 60 %, and a zero estimate still gives a finite figure.
  const Case cases[] = {
      {8.0, 10.0, -20.0},
      {-12.0, -10.0, -20.0},
      {1.0, 0.0, 10000.0},
      {0.0, 0.0, 0.0},
      {0.011, 0.005, 60.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(pnl_difference_pct(c.exact, c.estimated), c.difference, 1e-9) << c.exact << " vs " << c.estimated;
  }
}

}  // namespace
}  // namespace quorvel::swap
