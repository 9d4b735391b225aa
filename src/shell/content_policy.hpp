#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

// The policy every HTML page of the asset table starts from.
inline constexpr std::string_view kBaseContentPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https:; connect-src 'self' wss: https:;";

// "'sha256-<Base64 of the digest>'", a policy source for one script's text.
std::string sha256_source(std::string_view bytes);

// A fresh nonce value for one placeholder of one answer.
std::string fresh_nonce();

// A page with its nonce placeholders replaced, each occurrence by its own value.
struct NoncedPage {
  std::string html;
  std::vector<std::string> script_nonces;
  std::vector<std::string> style_nonces;
};
NoncedPage fill_nonces(std::string_view html, const std::function<std::string()>& make_nonce);

// Adds sources to the named directives of `policy`, keeping the directives'
// order and form; a directive that is missing is appended.
struct PolicyAdditions {
  std::vector<std::string> script_src;
  std::vector<std::string> style_src;
};
std::string extend_policy(std::string_view policy, const PolicyAdditions& additions);

// The policy as sent: requests and sockets go only to our own origin and
// the bridge at `bridge_address`, no other site may frame the page, and the
// page cannot change its base address, submit forms or embed plugins.
std::string confine_policy(std::string_view policy, std::string_view bridge_address);

// The header value for one answer of an HTML page: nonces first, then the
// table's script hashes followed by the page's own.
std::string page_policy(std::string_view base, const NoncedPage& page, const std::vector<std::string>& global_hashes,
                        const std::vector<std::string>& page_hashes);

}  // namespace quorvel::shell
