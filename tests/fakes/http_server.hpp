#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/test_certificate.hpp"
#include "net/http_headers.hpp"

namespace quorvel::fakes {

// One request as the server received it.
struct RecordedRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as sent
  std::string path;    // target up to "?"
  std::string query;   // after "?", still encoded
  net::HttpHeaders headers;
  std::string body;
  // Counts the server's connections from 1: requests that share one came
  // over a kept-alive connection.
  std::size_t connection = 0;

  std::optional<std::string_view> header(std::string_view name) const { return net::find_header(headers, name); }
  // The body parsed as JSON (throws when it is not JSON).
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// What the server sends back, and how.
struct FakeResponse {
  int status = 200;
  net::HttpHeaders headers;
  std::string body;
  // Wait this long before sending anything.
  std::chrono::milliseconds delay{0};
  // Send the head and this many bytes of the body, then pause for
  // `stall_for` before the rest (a stalled body, for time-out tests).
  std::optional<std::size_t> stall_after_bytes;
  std::chrono::milliseconds stall_for{0};
  // Close the connection without answering.
  bool drop_connection = false;
  // Wait until the server has received this many requests in all (30 s at
  // most), so that calls a test makes at once are seen to overlap.
  std::size_t hold_until_requests = 0;

  static FakeResponse text(std::string body, int status = 200);
  static FakeResponse json(const nlohmann::json& body, int status = 200);
  static FakeResponse redirect(std::string location, int status = 302);
  static FakeResponse dropped();
  // Answers after `delay`; long enough delays stand for a server that hangs
  // (the server's shutdown ends the wait).
  FakeResponse& after(std::chrono::milliseconds wait);
  FakeResponse& with_header(std::string name, std::string value);
  FakeResponse& stall_body(std::size_t after_bytes, std::chrono::milliseconds pause);
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

struct HttpServerOptions {
  // Serve HTTPS with this certificate and key instead of plain HTTP.
  std::optional<TestCertificate> tls;
};

// A loopback HTTP/1.1 server for tests: listens on 127.0.0.1 on a free port,
// runs on a thread of its own, answers from routes set by method and path,
// and records every request. Handlers run on the server's thread, one at a
// time; they must not block (use FakeResponse::delay). Unrouted requests get
// 404. Declare the server after anything its handlers capture, so it stops
// first. All members may be called from any thread.
class HttpServer {
 public:
  HttpServer();
  explicit HttpServer(HttpServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT" (https with TLS) followed by `path_and_query`.
  std::string url(std::string_view path_and_query = "/") const;

  // Later routes for the same method and path replace earlier ones.
  void on(std::string method, std::string path, FakeResponse response);
  void on(std::string method, std::string path, FakeHandler handler);
  // Answers every request no route matches.
  void otherwise(FakeHandler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  std::size_t request_count() const;
  // True once at least `count` requests have arrived, false after `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::fakes
