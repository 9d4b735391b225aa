#pragma once

#include <string>

namespace quorvel::testing {

// A path in the test program's data folder, unique to the running test; no
// file is there yet.
std::string fresh_db_path(const std::string& suffix = "");

}  // namespace quorvel::testing
