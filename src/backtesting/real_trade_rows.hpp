#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::backtesting {

// The rows of a token's stored trades as the backtest chart reads them, in
// their order: texts (null when not text), numbers (null when not a finite
// number), the two dates (null when not an integer), and is_real true.
nlohmann::json export_trade_rows(const std::vector<nlohmann::json>& rows);

}  // namespace quorvel::backtesting
