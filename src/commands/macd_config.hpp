#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The MACD card's periods, stored as the custom configuration
// "macd_parameters" {fast_period, slow_period, signal_period} that the token
// records are computed with at their next recalculation.
namespace quorvel::commands {

// Refused unless fast < slow and signal > 0; a save is told to the front end
// as "macd-config-updated" with the stored record.
runtime::Task<runtime::Result<std::string>> update_macd_config(std::uint64_t fast_period, std::uint64_t slow_period,
                                                      std::uint64_t signal_period);
// The stored periods with the four entry filters (the Bollinger strategy's
// own while it is active, else their defaults); without a stored record the
// built-in one: 30/100/50, 19.0, 13.8, 2, 8000.
runtime::Task<runtime::Result<nlohmann::json>> get_macd_config();

}  // namespace quorvel::commands
