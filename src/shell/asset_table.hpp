#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace quorvel::shell {

// The front end's files by key, with the script hashes that the pages'
// security policy lists.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> entries);

  // The table compiled into the binary.
  static const AssetTable& embedded();

  std::span<const EmbeddedAsset> entries() const { return entries_; }
  const EmbeddedAsset* find(std::string_view key) const;

  // The asset for a request path: a trailing "/" is dropped, an empty path is
  // the index page, then the key, key + ".html", key + "/index.html" and
  // finally the index page are tried.
  const EmbeddedAsset* resolve(std::string_view path) const;

  // One hash per script file, in table order.
  const std::vector<std::string>& global_script_hashes() const { return global_hashes_; }
  // One hash per script element of an HTML page; empty for other keys.
  const std::vector<std::string>& page_script_hashes(std::string_view key) const;

 private:
  std::span<const EmbeddedAsset> entries_;
  std::map<std::string_view, const EmbeddedAsset*, std::less<>> by_key_;
  std::vector<std::string> global_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> page_hashes_;
};

// The content type that the key's extension names.
std::string_view content_type_of(std::string_view key);
bool is_html_key(std::string_view key);

// One answer of the asset server. HTML pages get fresh nonces and their policy.
struct ServedAsset {
  std::string_view key;
  std::string_view content_type;
  std::string body;
  std::optional<std::string> policy;
};
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path,
                                       const std::function<std::string()>& make_nonce);

}  // namespace quorvel::shell
