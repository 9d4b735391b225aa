#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_headers.hpp"
#include "runtime/result.hpp"

namespace quorvel::net {

enum class HttpMethod { Get, Post };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;
  std::string body;
  // Unset: the client's own limits apply.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::size_t> max_body_bytes;

  static HttpRequest get(std::string url);
  static HttpRequest post(std::string url, std::string body, std::string content_type);
  // A POST with Content-Type application/json.
  static HttpRequest post_json(std::string url, std::string body);
};

// The final answer after any redirects.
struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  // What arrived of the body (decoded when the server compressed it).
  std::string body;
  // Empty when the whole body arrived. Otherwise the answer's head came but
  // the body stopped (time-out, size cap, broken connection): the reason.
  std::string body_error;

  bool success() const { return status >= 200 && status < 300; }
  bool body_complete() const { return body_error.empty(); }
  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
  // The whole body, or the reason it could not be read.
  runtime::Result<std::string> text() const;
};

}  // namespace quorvel::net
