#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "utils/time_sync/time_sync_settings.hpp"

namespace quorvel::utils::time_sync {

inline constexpr std::string_view kNoEndpointAnswered =
    "Unable to connect to any test endpoint - internet may be unavailable";

// Succeeds once one of the test endpoints answers, whatever its status.
runtime::Task<Status> check_internet_connectivity(const TimeSyncSettings& settings);

// Prints the no-internet banner and tells the front end ("critical-error").
void report_no_internet(const std::string& error);

}  // namespace quorvel::utils::time_sync
