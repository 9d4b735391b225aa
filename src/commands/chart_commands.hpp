#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stats/charts.hpp"

// The chart views' data, built on demand from a token's 5,000 newest stored
// trades; "Database not available" without the pool.
namespace quorvel::commands {

// Candles of `timeframe` (unreadable text gives 60 s) with their RSI, then
// the last `limit` of them, and the token's statistics.
runtime::Task<runtime::Result<stats::ChartData>> get_chart_data(std::string mint, std::string timeframe,
                                                       std::optional<std::uint64_t> limit);
// One price point per trade, newest first, and the same statistics.
runtime::Task<runtime::Result<stats::LiveChartData>> get_live_chart_data(std::string mint);

void add_chart_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
