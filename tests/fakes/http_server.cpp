#include "fakes/http_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "fakes/loopback_listener.hpp"

namespace quorvel::fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;

RecordedRequest to_record(const http::request<http::string_body>& req, std::size_t connection) {
  RecordedRequest r;
  r.connection = connection;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  for (const auto& field : req) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = req.body();
  return r;
}

asio::awaitable<void> pause(std::chrono::milliseconds how_long) {
  asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
  co_await timer.async_wait(kAwait);
}

}  // namespace

FakeResponse FakeResponse::text(std::string body, int status) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return r;
}

FakeResponse FakeResponse::json(const nlohmann::json& body, int status) {
  FakeResponse r;
  r.status = status;
  r.body = body.dump();
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

FakeResponse FakeResponse::redirect(std::string location, int status) {
  FakeResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

FakeResponse FakeResponse::dropped() {
  FakeResponse r;
  r.drop_connection = true;
  return r;
}

FakeResponse& FakeResponse::after(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

FakeResponse& FakeResponse::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

FakeResponse& FakeResponse::stall_body(std::size_t after_bytes, std::chrono::milliseconds pause_for) {
  stall_after_bytes = after_bytes;
  stall_for = pause_for;
  return *this;
}

struct HttpServer::Impl {
  struct Route {
    std::string method;
    std::string path;
    FakeHandler handler;
  };

  // Declared before the io_context: connections still pending when it is
  // destroyed may refer to these.
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<Route> routes;
  FakeHandler fallback;
  std::vector<RecordedRequest> records;
  std::optional<asio::ssl::context> tls;

  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::uint16_t port = 0;
  std::thread thread;

  FakeResponse answer(const RecordedRequest& request) {
    FakeHandler handler;
    {
      std::lock_guard lock(mutex);
      records.push_back(request);
      auto route = std::find_if(routes.begin(), routes.end(), [&](const Route& r) {
        return r.method == request.method && r.path == request.path;
      });
      handler = route != routes.end() ? route->handler : fallback;
    }
    arrived.notify_all();
    if (!handler) return FakeResponse::text("no route for " + request.method + " " + request.path, 404);
    try {
      return handler(request);
    } catch (const std::exception& e) {
      return FakeResponse::text(std::string("fake handler threw: ") + e.what(), 500);
    }
  }

  asio::awaitable<void> hold_until(std::size_t requests) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      {
        std::lock_guard lock(mutex);
        if (records.size() >= requests) co_return;
      }
      co_await pause(std::chrono::milliseconds(5));
    }
  }

  template <class Stream>
  asio::awaitable<void> exchange(Stream& stream, std::size_t connection) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxRequestBody);
      auto [read_error, read_bytes] = co_await http::async_read(stream, buffer, parser, kAwait);
      if (read_error) co_return;
      const auto& req = parser.get();
      FakeResponse reply = answer(to_record(req, connection));
      if (reply.hold_until_requests > 0) co_await hold_until(reply.hold_until_requests);
      if (reply.delay.count() > 0) co_await pause(reply.delay);
      if (reply.drop_connection) co_return;

      http::response<http::string_body> res;
      res.version(req.version());
      res.result(static_cast<unsigned>(reply.status));
      for (const auto& [name, value] : reply.headers) res.insert(name, value);
      res.body() = std::move(reply.body);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();

      if (reply.stall_after_bytes) {
        http::response_serializer<http::string_body> serializer{res};
        auto [head_error, head_bytes] = co_await http::async_write_header(stream, serializer, kAwait);
        if (head_error) co_return;
        const std::string& body = res.body();
        std::size_t first = std::min(*reply.stall_after_bytes, body.size());
        auto [first_error, first_bytes] = co_await asio::async_write(stream, asio::buffer(body.data(), first), kAwait);
        if (first_error) co_return;
        co_await pause(reply.stall_for);
        auto [rest_error, rest_bytes] =
            co_await asio::async_write(stream, asio::buffer(body.data() + first, body.size() - first), kAwait);
        if (rest_error) co_return;
      } else {
        auto [write_error, write_bytes] = co_await http::async_write(stream, res, kAwait);
        if (write_error) co_return;
      }
      if (!res.keep_alive()) co_return;
    }
  }

  asio::awaitable<void> serve(tcp::socket socket, std::size_t connection) {
    if (tls) {
      beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
      auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::server, kAwait);
      if (!handshake_error) co_await exchange(stream, connection);
    } else {
      beast::tcp_stream stream(std::move(socket));
      co_await exchange(stream, connection);
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  asio::awaitable<void> accept_loop() {
    for (std::size_t connection = 1;; ++connection) {
      auto [accept_error, socket] = co_await acceptor.async_accept(kAwait);
      if (accept_error) {
        if (!acceptor.is_open() || accept_error == asio::error::operation_aborted) co_return;
        continue;
      }
      asio::co_spawn(ioc, serve(std::move(socket), connection), asio::detached);
    }
  }
};

HttpServer::HttpServer() : HttpServer(HttpServerOptions{}) {}

HttpServer::HttpServer(HttpServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->tls = server_tls(options.tls);
  impl_->port = listen_on_loopback(impl_->acceptor);
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

HttpServer::~HttpServer() {
  impl_->ioc.stop();
  impl_->thread.join();
}

std::uint16_t HttpServer::port() const { return impl_->port; }

std::string HttpServer::url(std::string_view path_and_query) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) +
         std::string(path_and_query);
}

void HttpServer::on(std::string method, std::string path, FakeResponse response) {
  on(std::move(method), std::move(path), [response = std::move(response)](const RecordedRequest&) { return response; });
}

void HttpServer::on(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  auto& routes = impl_->routes;
  std::erase_if(routes, [&](const Impl::Route& r) { return r.method == method && r.path == path; });
  routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void HttpServer::otherwise(FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<RecordedRequest> HttpServer::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  std::copy_if(impl_->records.begin(), impl_->records.end(), std::back_inserter(out),
               [&](const RecordedRequest& r) { return r.method == method && r.path == path; });
  return out;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.size();
}

bool HttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->records.size() >= count; });
}

void HttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
}

}  // namespace quorvel::fakes
