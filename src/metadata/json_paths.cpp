#include "metadata/json_paths.hpp"

#include <nlohmann/json.hpp>

namespace quorvel::metadata {
namespace {
constexpr int kDepthLimit = 128;
}

std::vector<KeyPath> ending_in(const std::vector<KeyPath>& prefixes, std::string_view key) {
  std::vector<KeyPath> paths = prefixes;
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
    if (at && at->is_string()) return at->get<std::string>();
  }
  return std::nullopt;
}

std::optional<nlohmann::json> parse_json_value(std::string_view text) {
  bool too_deep = false;
  auto watch_depth = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth + 1 >= kDepthLimit) {
      too_deep = true;
    }
    return !too_deep;
  };
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch_depth, false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace quorvel::metadata
