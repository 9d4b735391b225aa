#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace quorvel::net {

// Where a URL points: the scheme and host in lower case (the host empty for
// URLs without one, such as file:///x), the port when the URL names one.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;
};

// Fails with "Invalid URL: " and what is wrong, never echoing the text itself.
runtime::Result<UrlOrigin> url_origin(std::string_view url);

// The path and query of `url` as a request line sends them: "/" for an empty
// path. Fails as url_origin does.
runtime::Result<std::string> url_request_target(std::string_view url);

// Percent-encodes every byte except the unreserved ones (letters, digits, "-._~"),
// so any text can stand as a path segment or a query value.
std::string percent_encode(std::string_view value);

// `url` followed by "?" (or "&" when it already has a query) and the pairs as
// name=value, both sides percent-encoded.
std::string append_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& params);

// "scheme://host[:port]" of `url`, without user info, path, query or fragment:
// the only form in which a URL may reach a log line or an error text.
// A text that does not parse as a URL gives "<invalid URL>".
std::string url_for_log(std::string_view url);

}  // namespace quorvel::net
