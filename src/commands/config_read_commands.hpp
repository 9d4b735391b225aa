#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Single reads through the pool for the front end. Each answers "App not
// initialized" before the pool exists.
namespace quorvel::commands {

// The config row's value of exactly that key, unparsed; none without a row.
runtime::Task<runtime::Result<std::optional<std::string>>> get_config_value(std::string key);
// The stored trading mode and switch, confirmed: {timestamp (local clock),
// trading_enabled, trading_mode, verified}. "No configuration found"
// without a stored row.
runtime::Task<runtime::Result<nlohmann::json>> verify_trading_mode();
// The number of tokens with stored metadata, also told to the front end as
// "cache-force-refresh".
runtime::Task<runtime::Result<std::uint64_t>> force_radar_sync();

}  // namespace quorvel::commands
