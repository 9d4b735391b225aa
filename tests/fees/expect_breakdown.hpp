/*
 * Compares two fee breakdowns field by field, naming in each failure the field that differs.
 */
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "records/fee_breakdown.hpp"

namespace quorvel::swap::test {

// Field by field, to the last few digits of a double.
inline void expect_breakdown(const records::FeeBreakdown& actual, const records::FeeBreakdown& expected) {
  // The tolerance grows with the expected value: 0.005 may be off by about 6e-15, while an
  // expected 0 leaves only the fixed 1e-15. A NaN on either side fails, so such fields need a
  // check of their own. A failure does not stop the remaining fields from being compared.
  const auto near = [](double a, double e, const char* field) {
    EXPECT_NEAR(a, e, 1e-15 + 1e-12 * std::abs(e)) << field;
  };
  near(actual.input_amount_sol, expected.input_amount_sol, "input_amount_sol");
  near(actual.gross_amount_sol, expected.gross_amount_sol, "gross_amount_sol");
  near(actual.quorvel_platform_fee_sol, expected.quorvel_platform_fee_sol, "quorvel_platform_fee_sol");
  near(actual.priority_fee_sol, expected.priority_fee_sol, "priority_fee_sol");
  near(actual.network_fee_sol, expected.network_fee_sol, "network_fee_sol");
  near(actual.slippage_impact_sol, expected.slippage_impact_sol, "slippage_impact_sol");
  near(actual.total_fees_sol, expected.total_fees_sol, "total_fees_sol");
  near(actual.net_amount_sol, expected.net_amount_sol, "net_amount_sol");
  near(actual.effective_price, expected.effective_price, "effective_price");
}

}  // namespace quorvel::swap::test
