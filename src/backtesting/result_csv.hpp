#pragma once

#include <string>
#include <vector>

#include "backtesting/backtest_result.hpp"

namespace quorvel::backtesting {

// The CSV text of `results` in their order: a header line, then fifteen
// values per result, each line ended by a line feed.
std::string results_csv(const std::vector<BacktestResult>& results);

}  // namespace quorvel::backtesting
