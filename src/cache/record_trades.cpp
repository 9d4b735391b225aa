#include "cache/record_trades.hpp"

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

}  // namespace quorvel::cache
