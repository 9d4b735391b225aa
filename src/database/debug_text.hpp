#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/trade_step.hpp"

namespace quorvel::database {

// A number as its shortest plain text, whole numbers with ".0".
std::string debug_number(double value);
// Some(..) with debug_number's text, or None.
std::string debug_optional_number(const std::optional<double>& value);

// "target={}%, status={}, pnl={}" for each step: the target as its shortest
// text, the step's profit as Some(..) or None.
std::vector<std::string> format_take_profit_steps(const std::vector<records::TradeStep>& steps);

}  // namespace quorvel::database
