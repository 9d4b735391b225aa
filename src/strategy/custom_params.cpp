#include "strategy/custom_params.hpp"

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

}  // namespace quorvel::strategy
