#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::utils::json {

// The string items of `items`, in order; items of every other kind are skipped.
std::vector<std::string> collect_json_string_values(const std::vector<nlohmann::json>& items);

}  // namespace quorvel::utils::json
