#pragma once

#include <optional>
#include <string_view>

#include "config/trading_configuration.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

namespace quorvel::trading {

// The warnings of one reader of the buy engine's configuration.
struct ConfigFallbackTexts {
  std::string_view cache_failed;  // followed by the cache's error
  std::string_view lock_missed;
};

// The configuration cache's configuration, else a copy of the engine's last
// loaded one (the lock held only while copying); none when that lock is not
// had within a second.
runtime::Task<std::optional<config::TradingConfiguration>> cached_or_engine_config(
    runtime::AsyncMutex<config::TradingConfiguration>& engine_config, ConfigFallbackTexts texts);

}  // namespace quorvel::trading
