/*
 * Reads optional strategy settings from JSON, testing for an object, the key and the value's kind
 * before converting, so that a missing or mistyped setting gives the fallback or false instead of
 * an exception.
 */
#include "strategy/custom_params.hpp"

#include "utils/text.hpp"

namespace quorvel::strategy {

double get_f64_param(const nlohmann::json& params, std::string_view key, double fallback) {
  if (!params.is_object()) return fallback;
  const auto it = params.find(key);
  if (it == params.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

bool flag_param(const nlohmann::json& params, std::string_view key) {
  if (!params.is_object()) return false;
  const auto it = params.find(key);
  return it != params.end() && it->is_boolean() && it->get<bool>();
}

bool ignores_take_profit(const nlohmann::json& params) {
  constexpr std::string_view kKey = "ignore_take_profit";
  if (flag_param(params, kKey)) return true;
  if (!params.is_object()) return false;
  const auto value = params.find(kKey);
  // The kind is tested first because get_ref throws on a value that is not text. "TRUE" passes
  // here, "yes" does not.
  return value != params.end() && value->is_string() &&
         utils::equals_ignoring_ascii_case(value->get_ref<const std::string&>(), "true");
}

}  // namespace quorvel::strategy
