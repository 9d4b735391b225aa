#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::trades {

// Closes one open or partial trade at one price (see settle_close_price),
// selling its tokens first when it is a real trade; then records the sale's
// estimated fees with the balance service and tells the front end.
// `timestamp` (ms) becomes the close date. The rows closed (1).
runtime::Task<runtime::Result<std::uint64_t>> close_trade_by_id(std::string id, std::optional<double> sell_price,
                                                       std::optional<double> sell_price_legacy,
                                                       std::int64_t timestamp);

}  // namespace quorvel::trades
