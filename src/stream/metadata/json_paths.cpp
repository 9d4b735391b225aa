/*
 * Follows lists of key paths through a JSON document to the first text found, and parses text into
 * such documents with a limit on nesting.
 */
#include "stream/metadata/json_paths.hpp"

#include <nlohmann/json.hpp>

#include "utils/json/shallow_parse.hpp"

namespace quorvel::stream::metadata {

std::vector<KeyPath> ending_in(const std::vector<KeyPath>& prefixes, std::string_view key) {
  std::vector<KeyPath> paths = prefixes;
  // The paths hold views, so the text behind key must outlive the returned list.
  for (auto& path : paths) path.push_back(key);
  return paths;
}

std::optional<std::string> first_text(const nlohmann::json& document, const std::vector<KeyPath>& paths) {
  for (const auto& path : paths) {
    const nlohmann::json* at = &document;
    for (std::string_view key : path) {
      if (!at->is_object()) {
        at = nullptr;
        break;
      }
      auto it = at->find(key);
      at = it == at->end() ? nullptr : &*it;
      if (!at) break;
    }
    // A path ending at null or a number does not stop the search: with the paths a/b and c,
    // {"a":{"b":null},"c":"x"} gives "x".
    if (at && at->is_string()) return at->get<std::string>();
  }
  return std::nullopt;
}

std::optional<nlohmann::json> parse_json_value(std::string_view text) {
  utils::json::ShallowValue parsed = utils::json::parse_shallow(text);
  if (parsed.too_deep || parsed.value.is_discarded()) return std::nullopt;
  return std::move(parsed.value);
}

}  // namespace quorvel::stream::metadata
