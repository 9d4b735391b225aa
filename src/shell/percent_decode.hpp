#pragma once

#include <string>
#include <string_view>

namespace quorvel::shell {

// Replaces each valid "%XX" by its byte; anything else is kept as it is.
std::string percent_decode(std::string_view text);

}  // namespace quorvel::shell
