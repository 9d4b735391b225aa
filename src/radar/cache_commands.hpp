#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The token cache's refresh on request and the filters' statistics.
namespace quorvel::radar {

// Reloads the token cache (at once successful while a reload runs), then
// sends "cache-refreshed" with the cache statistics through `app`; nothing
// is sent when the reload fails.
runtime::Task<runtime::Result<std::string>> refresh_radar_cache(std::shared_ptr<const events::EventEmitter> app);

// The anti-clone filter's counters, logged.
runtime::Task<nlohmann::json> get_anti_clone_stats();

}  // namespace quorvel::radar
