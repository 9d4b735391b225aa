/*
 * Reads one member of a JSON result, answering nullopt for a non-object, a missing key or a
 * non-text value.
 */
#include "database/sale_signature.hpp"

namespace quorvel::database {

std::optional<std::string> sale_signature(const nlohmann::json& result) {
  const auto signature = result.is_object() ? result.find("signature") : result.end();
  if (!result.is_object() || signature == result.end() || !signature->is_string()) return std::nullopt;
  return signature->get<std::string>();
}

}  // namespace quorvel::database
