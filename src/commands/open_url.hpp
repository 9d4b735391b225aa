#pragma once

#include <string>

#include "runtime/result.hpp"

namespace quorvel::commands {

// Hands an absolute http or https URL, as one argument, to the system's
// opener and does not wait for the browser. Anything else fails with
// "Failed to open URL: " and the reason; nothing is started then.
runtime::Status open_url(const std::string& url);

}  // namespace quorvel::commands
