#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::strategy {

// A strategy's named parameter as a double: its value when it is a JSON
// number (integer or floating point), otherwise (missing, another kind, or
// `params` not an object) `fallback`.
double get_f64_param(const nlohmann::json& params, std::string_view key, double fallback);
// A strategy's named switch: set only when it is the JSON value true, so 1
// and "true" leave it off.
bool flag_param(const nlohmann::json& params, std::string_view key);
// `ignore_take_profit` set: the JSON value true, or the text "true" in any
// case; a number does not count.
bool ignores_take_profit(const nlohmann::json& params);

}  // namespace quorvel::strategy
