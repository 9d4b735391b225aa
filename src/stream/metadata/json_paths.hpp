#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::stream::metadata {

// Keys followed from the top of a document, one object member at a time.
using KeyPath = std::vector<std::string_view>;

// Each prefix with `key` appended.
std::vector<KeyPath> ending_in(const std::vector<KeyPath>& prefixes, std::string_view key);

// The text at the first path that ends at a JSON string (an empty one counts),
// or none. A step through anything but an object ends that path.
std::optional<std::string> first_text(const nlohmann::json& document, const std::vector<KeyPath>& paths);

// One JSON value from text, refusing input nested 128 levels deep or more.
std::optional<nlohmann::json> parse_json_value(std::string_view text);

}  // namespace quorvel::stream::metadata
