#pragma once

#include <cstdint>
#include <optional>

#include "runtime/result.hpp"

namespace quorvel::records {

// last_activity.txt and last_shutdown.txt in the data folder: one decimal
// integer each, no line ending.

// The heartbeat: whole seconds into last_activity.txt. Logs nothing.
runtime::Status update_last_activity();
// At a window's close: milliseconds into last_activity.txt, and a log line.
runtime::Status save_last_activity();
// At a window's close: whole seconds into last_shutdown.txt.
runtime::Status save_last_shutdown();

// The time of last_activity.txt in milliseconds (values below 1.7 × 10^12 are
// seconds); none when the file does not exist.
runtime::Result<std::optional<std::int64_t>> read_last_activity();

}  // namespace quorvel::records
