/*
 * Fetches a time source over HTTP and has its body parsed into Unix milliseconds, with a separate
 * error text for a failed request, an unsuccessful status and an unreadable body.
 */
#include "upkeep/time_sync/http_time.hpp"

#include <fmt/format.h>

#include "net/http_status.hpp"
#include "upkeep/time_sync/time_response.hpp"

namespace quorvel::upkeep::time_sync {

runtime::Task<runtime::Result<std::int64_t>> fetch_http_time(net::HttpClient client, std::string url) {
  const runtime::Result<net::HttpResponse> answer = co_await client.send(net::HttpRequest::get(url));
  if (!answer.ok()) co_return runtime::Result<std::int64_t>::failure(fmt::format("Request failed: {}", answer.error()));
  if (!answer->success()) {
    co_return runtime::Result<std::int64_t>::failure(fmt::format("HTTP error: {}", net::status_text(answer->status)));
  }
  const runtime::Result<std::string> body = answer->text();
  if (!body.ok()) co_return runtime::Result<std::int64_t>::failure(fmt::format("Failed to read response: {}", body.error()));
  // The URL goes along because it decides which parsing rule is tried first.
  co_return parse_time_response(*body, url);
}

}  // namespace quorvel::upkeep::time_sync
