/*
 * Computes profit figures by converting doubles to Decimal, doing checked arithmetic there and
 * converting only the result back. Each checked step is tested before its value is used, and a
 * failed one ends the calculation with the same error text.
 */
#include "utils/precision.hpp"

namespace quorvel::utils {
namespace {


constexpr const char* kOutOfRange = "Decimal overflow in profit calculation";

// A double that from_double turns down becomes zero here, so as a base or entry it ends in the
// zero result, not in an error.
Decimal to_decimal(double value) { return Decimal::from_double(value).value_or(Decimal()); }

}  // namespace

runtime::Result<Decimal> precise_pnl_pct_decimal(const Decimal& base, const Decimal& current) {
  if (base.is_zero()) return Decimal();
  // Difference first, then the division, then the scaling to percent.
  auto difference = current.checked_sub(base);
  if (!difference) return runtime::Result<Decimal>::failure(kOutOfRange);
  auto ratio = difference->checked_div(base);
  if (!ratio) return runtime::Result<Decimal>::failure(kOutOfRange);
  auto percent = ratio->checked_mul(Decimal(100));
  if (!percent) return runtime::Result<Decimal>::failure(kOutOfRange);
  return *percent;
}

runtime::Result<double> precise_pnl_pct(double base, double current) {
  auto pct = precise_pnl_pct_decimal(to_decimal(base), to_decimal(current));
  if (!pct.ok()) return runtime::Error{pct.error()};
  return pct->to_double();
}

runtime::Result<double> precise_pnl_sol(double current, double entry, double amount) {
  const Decimal price = to_decimal(current);
  const Decimal entry_price = to_decimal(entry);
  const Decimal spent = to_decimal(amount);
  if (entry_price.is_zero()) return 0.0;
  // Spending 1 at entry 0.1 buys 10 tokens; at a price of 0.15 they are worth 1.5, a gain of 0.5.
  auto tokens = spent.checked_div(entry_price);
  if (!tokens) return runtime::Result<double>::failure(kOutOfRange);
  auto value = tokens->checked_mul(price);
  if (!value) return runtime::Result<double>::failure(kOutOfRange);
  auto gain = value->checked_sub(spent);
  if (!gain) return runtime::Result<double>::failure(kOutOfRange);
  return gain->to_double();
}

}  // namespace quorvel::utils
