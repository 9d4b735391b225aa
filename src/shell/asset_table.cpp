/*
 * Indexes the embedded front-end files by key and turns a request path into a complete answer. The
 * constructor hashes the scripts once, so serving a page only looks its hashes up. serve_asset
 * resolves the path, fills fresh nonces into HTML and joins them with the stored hashes into the
 * page's policy. The table points into the entries it was given and copies none of their bytes, so
 * they must outlive it.
 */
#include "shell/asset_table.hpp"

#include <algorithm>
#include <cctype>

#include "log/log.hpp"
#include "shell/content_policy.hpp"
#include "shell/html_elements.hpp"
#include "shell/percent_decode.hpp"

namespace quorvel::shell {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::shell::assets"};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string_view extension_of(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

}  // namespace

AssetTable::AssetTable(std::span<const EmbeddedAsset> entries) : entries_(entries) {
  for (const auto& e : entries_) {
    // The first entry with a key wins, as emplace leaves an existing one alone. The stored pointer
    // refers to the caller's array, not to a copy.
    by_key_.emplace(e.key, &e);
    if (ends_with(e.key, ".js") || ends_with(e.key, ".mjs")) global_hashes_.push_back(sha256_source(e.bytes));
    if (is_html_key(e.key)) {
      auto& hashes = page_hashes_[std::string(e.key)];
      for (std::string_view text : script_texts(e.bytes)) hashes.push_back(sha256_source(text));
    }
  }
}

const AssetTable& AssetTable::embedded() {
  static const AssetTable table(embedded_assets());
  return table;
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

const EmbeddedAsset* AssetTable::resolve(std::string_view raw_path) const {
  // Decoding comes before the slashes are trimmed, so an encoded slash at either end is trimmed
  // too. "/settings/" becomes "settings" and is tried as "/settings", "/settings.html",
  // "/settings/index.html" and then "/index.html".
  std::string path = percent_decode(raw_path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::size_t lead = 0;
  while (lead < path.size() && path[lead] == '/') ++lead;
  path.erase(0, lead);
  if (path.empty()) path = "index.html";

  const std::string key = "/" + path;
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    if (const EmbeddedAsset* asset = find(candidate)) return asset;
    kLog.debug("asset {} not found, trying the next fallback", candidate);
  }
  // Reached only when the table has no "/index.html" either; otherwise an unknown path gets the
  // index page.
  return nullptr;
}

const std::vector<std::string>& AssetTable::page_script_hashes(std::string_view key) const {
  // Static, so that the reference returned for an unknown key stays valid.
  static const std::vector<std::string> none;
  auto it = page_hashes_.find(key);
  return it == page_hashes_.end() ? none : it->second;
}

std::string_view content_type_of(std::string_view key) {
  std::string ext(extension_of(key));
  // The parameter is unsigned char because tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, std::string_view, std::less<>> kTypes = {
      {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},           {"png", "image/png"},
      {"svg", "image/svg+xml"},     {"json", "application/json"},  {"map", "application/json"},
      {"ico", "image/x-icon"},      {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},        {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},           {"otf", "font/otf"},
      {"txt", "text/plain"},        {"wasm", "application/wasm"},
  };
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? std::string_view("application/octet-stream") : it->second;
}

bool is_html_key(std::string_view key) { return content_type_of(key) == "text/html"; }

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path,
                                       const std::function<std::string()>& make_nonce) {
  const EmbeddedAsset* asset = table.resolve(path);
  if (!asset) return std::nullopt;
  // The type follows the key that was found, not the path asked for: "/settings" answered by
  // "/settings.html" is text/html.
  ServedAsset served{asset->key, content_type_of(asset->key), {}, std::nullopt};
  if (is_html_key(asset->key)) {
    NoncedPage page = fill_nonces(asset->bytes, make_nonce);
    // The policy reads the page's nonces, so it is built before the HTML is moved out.
    served.policy = page_policy(kBaseContentPolicy, page, table.global_script_hashes(),
                                table.page_script_hashes(asset->key));
    served.body = std::move(page.html);
  } else {
    served.body = std::string(asset->bytes);
  }
  return served;
}

}  // namespace quorvel::shell
