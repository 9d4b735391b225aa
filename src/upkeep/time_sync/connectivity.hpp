#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "upkeep/time_sync/time_sync_settings.hpp"

namespace quorvel::upkeep::time_sync {

inline constexpr std::string_view kNoEndpointAnswered =
    "Unable to connect to any test endpoint - internet may be unavailable";

// Succeeds once one of the test endpoints answers, whatever its status.
runtime::Task<runtime::Status> check_internet_connectivity(const TimeSyncSettings& settings);

// Prints the no-internet banner and tells the front end ("critical-error").
void report_no_internet(const std::string& error);

}  // namespace quorvel::upkeep::time_sync
