#pragma once

#include <string_view>

namespace quorvel::database {

// A mint as log lines show it: its first 8 characters, or all of a shorter one.
inline std::string_view short_mint(std::string_view mint) { return mint.substr(0, 8); }

}  // namespace quorvel::database
