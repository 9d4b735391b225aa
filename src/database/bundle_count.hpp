#pragma once

#include <string>

#include "database/token_results.hpp"

namespace quorvel::database {

// The log line that a stored bundle count of 10 buys or more earns: many buys
// in the creation block mark coordinated sniping.
void log_bundle_grade(const std::string& mint, const BundleBuys& buys);

}  // namespace quorvel::database
