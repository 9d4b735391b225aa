#pragma once

#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trades {

// The price a manual close settles at, first match wins: `sell_price` as
// given (0 and negative prices too), then `sell_price_legacy`, then the token
// cache's current price of `mint` ("Current price not available in cache"
// unless above 0; the database is then not asked), then the database's
// ("Current price not available - trade cannot be closed automatically").
// A looked-up price is logged "for {subject}" ("mint X", "trade Y").
runtime::Task<runtime::Result<double>> settle_close_price(const database::DatabasePool& pool, std::string mint,
                                                 std::optional<double> sell_price,
                                                 std::optional<double> sell_price_legacy, std::string subject);

}  // namespace quorvel::trades
