#pragma once

namespace quorvel::swap {

// The tokens that `amount_sol` buys at `token_price` SOL per token, as the
// sell previews count them: the quotient in decimal, rounded half to even to
// 9 places. An amount that has no decimal form counts as 0, such a price as
// 1; a price of 0 gives 0 tokens. A quotient beyond the decimal range is the
// plain double quotient, which 9 places could not change.
double sell_token_amount(double amount_sol, double token_price);

}  // namespace quorvel::swap
