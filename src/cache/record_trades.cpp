#include "cache/record_trades.hpp"

#include <cmath>

#include "cache/token_record_fill.hpp"
#include "utils/text.hpp"

namespace quorvel::cache {

RecordTrade RecordTrade::of(const database::RawTransaction& tx, std::uint32_t wallet) {
  std::uint8_t kinds = 0;
  if (utils::equals_ignoring_ascii_case(tx.tx_type, "buy")) kinds |= kBuy;
  if (utils::equals_ignoring_ascii_case(tx.tx_type, "sell")) kinds |= kSell;
  if (tx.tx_type == "buy") kinds |= kExactBuy;
  if (tx.tx_type == "sell") kinds |= kExactSell;
  return {tx.timestamp,         tx.price, tx.sol_amount, tx.token_amount, market_cap_in_sol(tx),
          tx.v_sol_in_bonding_curve, wallet,   kinds};
}

double sol_of_exact_buys(std::span<const RecordTrade> in_time_order) {
  // Adding +0 for the other trades leaves a sum begun at +0 as it is.
  double sum = 0.0;
  for (const auto& trade : in_time_order) sum += trade.is(RecordTrade::kExactBuy) ? std::abs(trade.sol_amount) : 0.0;
  return sum;
}

}  // namespace quorvel::cache
