/*
 * Starts from the origin that url_for_log gives and adds fixed markers for path and query, so
 * their text is not copied into the result.
 */
#include "swap/redact_api_key.hpp"

#include "net/url.hpp"

namespace quorvel::swap {

std::string redact_api_key(std::string_view url) {
  const std::string origin = net::url_for_log(url);
  const runtime::Result<std::string> target = net::url_request_target(url);
  if (!target.ok()) return origin;
  const std::size_t query_at = target->find('?');
  // Without a query, query_at is npos and substr takes the whole target.
  const std::string_view path = std::string_view(*target).substr(0, query_at);
  std::string shown = origin;
  if (path != "/") {
    shown += "/<REDACTED>";
  } else if (query_at != std::string::npos || url.ends_with('/')) {
    shown += "/";
  }
  if (query_at != std::string::npos) {
    const bool keyed = target->find("api-key=", query_at) != std::string::npos;
    shown += keyed ? "?api-key=<REDACTED>" : "?<REDACTED>";
  }
  return shown;
}

}  // namespace quorvel::swap
