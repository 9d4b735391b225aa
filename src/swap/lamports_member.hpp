#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace quorvel::swap {

// A member of a parsed RPC answer that counts lamports: none unless `value`
// is an object whose `key` is a non-negative integer.
std::optional<std::uint64_t> lamports_member(const nlohmann::json& value, const char* key);

}  // namespace quorvel::swap
