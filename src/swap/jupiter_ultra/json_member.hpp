#pragma once

#include <nlohmann/json.hpp>

namespace quorvel::swap::jupiter_ultra {

// The member at `path` of an answer, or null where the answer has none.
inline nlohmann::json member_at(const nlohmann::json& value, const nlohmann::json::json_pointer& path) {
  return value.contains(path) ? value.at(path) : nlohmann::json();
}

}  // namespace quorvel::swap::jupiter_ultra
