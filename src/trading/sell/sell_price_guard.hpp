#pragma once

#include <optional>

#include "records/token_data.hpp"
#include "records/trade_record.hpp"
#include "runtime/task.hpp"

namespace quorvel::trading {

// The token a sell engine's tick looks at and the price it settles on.
struct SettledPrice {
  records::TokenData token;
  double price = 0.0;
};

// Takes the trade's token from the token cache and its price, the buy price
// instead when the two are more than 1000 % apart (a feed with wrong
// decimals). None when the cache has no record of the mint. Real trades
// print which price they watch and warn when the token is missing.
runtime::Task<std::optional<SettledPrice>> settle_cache_price(const records::TradeRecord& trade);

}  // namespace quorvel::trading
