#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::database {

// A real sale result's "signature" when it is a text (the empty text included).
std::optional<std::string> sale_signature(const nlohmann::json& result);

}  // namespace quorvel::database
