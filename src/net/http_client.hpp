// HTTP, TLS and WebSocket clients on Asio and Beast.

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "net/http_message.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::net {

inline constexpr std::string_view kDefaultUserAgent = "Quorvel/2.0";
inline constexpr std::chrono::milliseconds kDefaultTimeout{std::chrono::seconds(60)};
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{std::chrono::seconds(10)};
inline constexpr std::size_t kDefaultMaxBodyBytes = 8 * 1024 * 1024;
inline constexpr int kDefaultMaxRedirects = 10;

struct HttpClientOptions {
  std::string user_agent{kDefaultUserAgent};
  // Bounds each request as a whole: connecting, sending, waiting, reading the body.
  std::chrono::milliseconds timeout = kDefaultTimeout;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // 0: a redirect answer is returned as it is, not followed.
  int max_redirects = kDefaultMaxRedirects;
  // PEM certificates trusted instead of the system store when not empty.
  std::string ca_pem;
  // When set, asked for every address a request is about to connect to, after
  // name resolution and again on each redirect (4 bytes IPv4 or 16 bytes IPv6,
  // network order); false refuses it. Such requests use fresh connections only.
  std::function<bool(std::span<const unsigned char> address)> peer_filter;
};

// HTTP and HTTPS only, certificate and host-name checks always on, proxies
// from HTTPS_PROXY / HTTP_PROXY / NO_PROXY. Cheap to copy; usable from any
// thread. Connections are kept per thread and reused.
class HttpClient {
 public:
  HttpClient() = default;
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  const HttpClientOptions& options() const { return options_; }

  // Blocks until the answer has been read whole, the body has failed (see
  // HttpResponse::body_error) or no answer came: then curl's description of
  // the failure, which names hosts but no paths or queries.
  runtime::Result<HttpResponse> perform(const HttpRequest& request) const;

  // perform() on the runtime's blocking pool, for coroutines. The task holds
  // copies of the client and the request, so either may go before it ends.
  runtime::Task<runtime::Result<HttpResponse>> send(HttpRequest request) const;

 private:
  HttpClientOptions options_;
};

}  // namespace quorvel::net
