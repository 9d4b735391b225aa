/*
 * Copies the strings out and leaves `items` unchanged; a list without strings gives an empty
 * vector.
 */
#include "utils/json/string_values.hpp"

namespace quorvel::utils::json {

std::vector<std::string> collect_json_string_values(const std::vector<nlohmann::json>& items) {
  std::vector<std::string> texts;
  for (const nlohmann::json& item : items) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

}  // namespace quorvel::utils::json
