#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::trading {

// A real sale result's "signature" when it is a text (the empty text included).
std::optional<std::string> sale_signature(const nlohmann::json& result);

}  // namespace quorvel::trading
