/*
 * Finds the metadata address in a JSON message and rewrites IPFS addresses for a chosen gateway.
 * The lookup goes from the expected members to a depth-first search of the whole message.
 * is_ipfs_uri decides what counts as IPFS-like for both the members and the search, and it looks
 * for the same two markers that ipfs_gateway_url cuts at.
 */
#include "stream/metadata/metadata_uri.hpp"

#include <nlohmann/json.hpp>

namespace quorvel::stream::metadata {
namespace {

constexpr std::string_view kScheme = "ipfs://";
constexpr std::string_view kPath = "/ipfs/";
// As deep as the JSON reader lets a document nest.
constexpr int kDepthLimit = 128;

bool qualifies_as_metadata_uri(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && (text.starts_with("http") || is_ipfs_uri(text));
}

// A value that is no object, or a "uri" that is missing, empty, not a string or of another form,
// gives none, which lets the caller go on to the next place.
std::optional<std::string> uri_member(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find("uri");
  if (it == object.end() || !qualifies_as_metadata_uri(*it)) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> search(const nlohmann::json& value, int depth) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (is_ipfs_uri(text)) return text;
    return std::nullopt;
  }
  // The message itself is depth 0. A container at depth 128 is not opened, which bounds the
  // recursion, but a string at that depth is still tested because the string case comes first.
  if (!value.is_structured() || depth >= kDepthLimit) return std::nullopt;
  // Objects iterate in ascending key order, arrays in element order.
  for (const auto& element : value) {
    auto found = search(element, depth + 1);
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace

bool is_ipfs_uri(std::string_view uri) { return uri.starts_with(kScheme) || uri.find(kPath) != std::string_view::npos; }

std::optional<std::string> extract_metadata_uri(const nlohmann::json& message) {
  if (auto uri = uri_member(message)) return uri;
  if (message.is_object()) {
    auto metadata = message.find("metadata");
    if (metadata != message.end()) {
      if (auto uri = uri_member(*metadata)) return uri;
    }
  }
  // Plain http texts count only in the two places above; this search takes IPFS-like ones alone.
  return find_ipfs_uri(message);
}

std::optional<std::string> find_ipfs_uri(const nlohmann::json& value) { return search(value, 0); }

std::string ipfs_gateway_url(std::string_view uri, std::string_view gateway) {
  std::string_view tail;
  if (uri.starts_with(kScheme)) {
    tail = uri.substr(kScheme.size());
  } else if (auto at = uri.find(kPath); at != std::string_view::npos) {
    tail = uri.substr(at + kPath.size());
  } else {
    return std::string(uri);
  }
  std::string url(gateway);
  url += tail;
  return url;
}

}  // namespace quorvel::stream::metadata
