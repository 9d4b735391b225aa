#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Values in the notation of a debugging print, which some error texts and
// diagnostic lines use: "text" quoted with backslash escapes, Some("x") and
// None, ["a", "b"] lists.
namespace quorvel::utils {

std::string debug_quoted(std::string_view text);
std::string debug_optional(const std::optional<std::string>& text);
std::string debug_list(const std::vector<std::string>& texts);

}  // namespace quorvel::utils
