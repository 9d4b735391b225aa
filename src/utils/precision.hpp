#pragma once

#include "runtime/result.hpp"
#include "utils/decimal.hpp"

namespace quorvel::utils {

// Profit and loss figures computed in decimal, so that a move from 0.1 to 0.15
// is 50 % and not 49.999999999999986 %. Inputs that no decimal holds (NaN,
// infinities, huge magnitudes) count as zero; a zero base or entry gives 0.
// A step that leaves the decimal range gives an error; callers then use 0.0.

// (current - base) / base × 100.
runtime::Result<double> precise_pnl_pct(double base, double current);
runtime::Result<utils::Decimal> precise_pnl_pct_decimal(const utils::Decimal& base, const utils::Decimal& current);

// amount / entry × current - amount: what the SOL spent at `entry` has gained.
runtime::Result<double> precise_pnl_sol(double current, double entry, double amount);

}  // namespace quorvel::utils
