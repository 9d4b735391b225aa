#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "records/trade_record.hpp"

namespace quorvel::stats {

// The trades whose status is exactly "closed" and whose mode is exactly
// `mode` (bytes compared, nothing normalised), in list order.
std::vector<std::reference_wrapper<const records::TradeRecord>> filter_closed_trades_matching(
    const std::vector<records::TradeRecord>& trades, std::string_view mode);

}  // namespace quorvel::stats
