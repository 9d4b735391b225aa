/*
 * Divides in decimal, so rounding acts on decimal digits, with a double division as the fallback
 * when the quotient does not fit.
 */
#include "swap/sell_token_amount.hpp"

#include <optional>

#include "utils/decimal.hpp"

namespace quorvel::swap {

namespace {
constexpr unsigned kTokenPlaces = 9;
}

double sell_token_amount(double amount_sol, double token_price) {
  using utils::Decimal;
  const Decimal amount = Decimal::from_double(amount_sol).value_or(Decimal(0));
  const Decimal price = Decimal::from_double(token_price).value_or(Decimal(1));
  if (price.is_zero()) return 0.0;
  const std::optional<Decimal> quotient = amount.checked_div(price);
  if (!quotient) return amount.to_double() / price.to_double();
  // 0.5 SOL at 0.0003 gives 1666.666666667 tokens.
  return quotient->round_half_even(kTokenPlaces).to_double();
}

}  // namespace quorvel::swap
