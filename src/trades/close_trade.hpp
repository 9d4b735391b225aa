// Trades opened and closed by hand, and the close of any open trade: its price, sale, snapshot and record.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::trades {

// Closes the open and partial trades of `mint` at one price (see
// settle_close_price), each by its id as soon as it is settled: a simulated
// trade at once, a real one after its sale. A failed sale ends the command
// with its text; the trades closed before it stay closed and the front end
// is told of them. `timestamp` (ms) becomes each trade's close date. The
// number of trades closed.
runtime::Task<runtime::Result<std::uint64_t>> close_trade(std::string mint, std::optional<double> sell_price,
                                                 std::optional<double> sell_price_legacy, std::int64_t timestamp);

}  // namespace quorvel::trades
