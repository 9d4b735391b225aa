/*
 * Builds GET and POST requests and hands out a response's text only if it arrived whole.
 */
#include "net/http_message.hpp"

#include <utility>

namespace quorvel::net {

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpRequest HttpRequest::post(std::string url, std::string body, std::string content_type) {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = std::move(url);
  request.body = std::move(body);
  request.headers.emplace_back("Content-Type", std::move(content_type));
  return request;
}

HttpRequest HttpRequest::post_json(std::string url, std::string body) {
  return post(std::move(url), std::move(body), "application/json");
}

runtime::Result<std::string> HttpResponse::text() const {
  // Only completeness counts here, not the status: a 404 page that was read fully is returned as
  // text like any other.
  if (!body_complete()) return runtime::Result<std::string>::failure(body_error);
  return body;
}

}  // namespace quorvel::net
