#include "fakes/token_stream.hpp"


#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include "fakes/loopback_listener.hpp"
#include "stream/stream_message.hpp"

namespace quorvel::fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> pause(std::chrono::milliseconds how_long) {
  asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
  co_await timer.async_wait(kAwait);
}

runtime::Result<StreamStep> parse_step(const nlohmann::json& line) {
  using Out = runtime::Result<StreamStep>;
  if (!line.is_object()) return Out::failure("a step must be an object");
  StreamStep step;
  if (auto after = line.find("after_ms"); after != line.end()) {
    if (!after->is_number_integer()) return Out::failure("after_ms must be an integer");
    step.after = std::chrono::milliseconds(after->get<std::int64_t>());
  }
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = line.find(key);
    if (it == line.end()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  if (auto message = text_of("message")) {
    step.kind = StreamStep::Kind::Text;
    step.data = std::move(*message);
  } else if (auto bytes = text_of("binary")) {
    step.kind = StreamStep::Kind::Binary;
    step.data = std::move(*bytes);
  } else if (auto payload = text_of("ping")) {
    step.kind = StreamStep::Kind::Ping;
    step.data = std::move(*payload);
  } else if (auto reason = text_of("close")) {
    step.kind = StreamStep::Kind::Close;
    step.data = std::move(*reason);
    if (auto code = line.find("code"); code != line.end()) {
      if (!code->is_number_unsigned() || code->get<std::uint64_t>() > 4999) return Out::failure("code must be a close code");
      step.close_code = code->get<std::uint16_t>();
    }
  } else if (line.contains("drop")) {
    step.kind = StreamStep::Kind::Drop;
  } else {
    return Out::failure("a step needs message, binary, ping, close or drop");
  }
  return step;
}

}  // namespace

StreamStep StreamStep::text(std::string text, std::chrono::milliseconds after) {
  return {Kind::Text, std::move(text), after};
}
StreamStep StreamStep::binary(std::string bytes, std::chrono::milliseconds after) {
  return {Kind::Binary, std::move(bytes), after};
}
StreamStep StreamStep::ping(std::string payload, std::chrono::milliseconds after) {
  return {Kind::Ping, std::move(payload), after};
}
StreamStep StreamStep::close(std::string reason, std::chrono::milliseconds after, std::uint16_t code) {
  return {Kind::Close, std::move(reason), after, code};
}
StreamStep StreamStep::drop(std::chrono::milliseconds after) { return {Kind::Drop, {}, after}; }

runtime::Result<StreamScript> parse_stream_script(std::string_view jsonl) {
  StreamScript script;
  std::istringstream lines{std::string(jsonl)};
  std::string line;
  for (std::size_t number = 1; std::getline(lines, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) return runtime::Result<StreamScript>::failure("line " + std::to_string(number) + ": not JSON");
    auto step = parse_step(parsed);
    if (!step.ok()) return runtime::Result<StreamScript>::failure("line " + std::to_string(number) + ": " + step.error());
    script.steps.push_back(std::move(step).value());
  }
  return script;
}

runtime::Result<StreamScript> load_stream_script(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return runtime::Result<StreamScript>::failure("cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return parse_stream_script(text.str());
}

runtime::Result<std::vector<ScriptMessage>> load_stream_messages(const std::filesystem::path& path) {
  auto script = load_stream_script(path);
  if (!script.ok()) return runtime::Result<std::vector<ScriptMessage>>::failure(script.error());
  std::vector<ScriptMessage> messages;
  for (const auto& step : script.value().steps) {
    if (step.kind != StreamStep::Kind::Text) continue;
    nlohmann::json message = nlohmann::json::parse(step.data, nullptr, false);
    auto kind = ::quorvel::stream::message_kind(message);
    if (kind) messages.push_back({std::move(message), std::move(*kind)});
  }
  return messages;
}

struct FakeTokenStream::Impl {
  struct Connection {
    Connection(asio::io_context& ioc, StreamScript script_) : script(std::move(script_)), wake(ioc) {}
    StreamScript script;
    std::deque<StreamStep> pending;  // guarded by Impl::mutex
    asio::steady_timer wake;         // touched on the server thread only
  };

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::optional<StreamScript> default_script;
  std::deque<StreamScript> queued;
  std::vector<ConnectionRecord> records;
  std::vector<std::shared_ptr<Connection>> connections;
  std::optional<asio::ssl::context> tls;
  bool ignore_timing = false;
  std::optional<double> steps_per_second;

  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::uint16_t port = 0;
  std::thread thread;

  template <class F>
  void update(std::size_t id, F change) {
    {
      std::lock_guard lock(mutex);
      change(records[id - 1]);
    }
    changed.notify_all();
  }

  std::optional<StreamStep> next_step(Connection& connection) {
    std::lock_guard lock(mutex);
    if (connection.pending.empty()) return std::nullopt;
    StreamStep step = std::move(connection.pending.front());
    connection.pending.pop_front();
    return step;
  }

  template <class Ws>
  asio::awaitable<void> read_client(std::shared_ptr<Ws> ws, std::size_t id, std::optional<std::size_t> limit) {
    beast::flat_buffer buffer;
    for (std::size_t count = 0; !limit || count < *limit; ++count) {
      auto [error, size] = co_await ws->async_read(buffer, kAwait);
      (void)size;
      if (error) co_return;
      std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      update(id, [&](ConnectionRecord& r) { r.texts.push_back(std::move(text)); });
    }
  }

  template <class Ws>
  asio::awaitable<void> play(Ws& ws, std::size_t id, Connection& connection) {
    // Paced steps are due at fixed times from the first, so a late one does not delay the rest.
    asio::steady_timer paced(co_await asio::this_coro::executor);
    const auto started = std::chrono::steady_clock::now();
    std::size_t paced_steps = 0;
    for (;;) {
      auto step = next_step(connection);
      if (!step) {
        connection.wake.expires_at(asio::steady_timer::time_point::max());
        auto [woken] = co_await connection.wake.async_wait(kAwait);
        (void)woken;
        continue;
      }
      if (steps_per_second) {
        paced.expires_at(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(static_cast<double>(paced_steps++) / *steps_per_second)));
        auto [waited] = co_await paced.async_wait(kAwait);
        (void)waited;
      } else if (step->after.count() > 0 && !ignore_timing) {
        co_await pause(step->after);
      }
      beast::error_code error;
      std::size_t written = 0;
      switch (step->kind) {
        case StreamStep::Kind::Text:
          ws.text(true);
          std::tie(error, written) = co_await ws.async_write(asio::buffer(step->data), kAwait);
          break;
        case StreamStep::Kind::Binary:
          ws.binary(true);
          std::tie(error, written) = co_await ws.async_write(asio::buffer(step->data), kAwait);
          break;
        case StreamStep::Kind::Ping:
          std::tie(error) = co_await ws.async_ping(websocket::ping_data(step->data.data(), step->data.size()), kAwait);
          break;
        case StreamStep::Kind::Close:
          std::tie(error) =
              co_await ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(step->close_code), step->data), kAwait);
          break;
        case StreamStep::Kind::Drop: beast::get_lowest_layer(ws).close(error); break;
      }
      update(id, [](ConnectionRecord& r) { ++r.steps_sent; });
      if (error || step->kind == StreamStep::Kind::Close || step->kind == StreamStep::Kind::Drop) co_return;
    }
  }

  // Plays the connection's script; the reading side keeps its own hold on the stream.
  template <class Ws>
  asio::awaitable<void> exchange(std::shared_ptr<Ws> ws, std::size_t id, std::shared_ptr<Connection> connection) {
    const StreamScript& script = connection->script;
    beast::flat_buffer buffer;
    http::request<http::string_body> upgrade;
    auto [read_error, read_size] = co_await http::async_read(ws->next_layer(), buffer, upgrade, kAwait);
    (void)read_size;
    if (read_error) co_return;
    if (script.stall_handshake) {
      char byte = 0;
      auto [wait_error, n] = co_await ws->next_layer().async_read_some(asio::buffer(&byte, 1), kAwait);
      (void)wait_error;
      (void)n;
      co_return;
    }
    if (script.refuse_upgrade) {
      http::response<http::string_body> refusal{http::status::forbidden, upgrade.version()};
      refusal.body() = "forbidden";
      refusal.prepare_payload();
      auto [write_error, written] = co_await http::async_write(ws->next_layer(), refusal, kAwait);
      (void)write_error;
      (void)written;
      co_return;
    }
    ws->control_callback([this, id](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::close) return;
      update(id, [&](ConnectionRecord& r) {
        (kind == websocket::frame_type::ping ? r.pings : r.pongs).emplace_back(payload);
      });
    });
    auto [accept_error] = co_await ws->async_accept(upgrade, kAwait);
    if (accept_error) co_return;
    {
      std::lock_guard lock(mutex);
      connection->pending.insert(connection->pending.begin(), script.steps.begin(), script.steps.end());
    }
    asio::co_spawn(ioc, read_client(ws, id, script.read_limit), asio::detached);
    co_await play(*ws, id, *connection);
  }

  asio::awaitable<void> serve(tcp::socket socket, std::size_t id, std::shared_ptr<Connection> connection) {
    if (tls) {
      auto ws = std::make_shared<websocket::stream<asio::ssl::stream<tcp::socket>>>(std::move(socket), *tls);
      auto [handshake_error] = co_await ws->next_layer().async_handshake(asio::ssl::stream_base::server, kAwait);
      if (!handshake_error) co_await exchange(ws, id, std::move(connection));
    } else {
      co_await exchange(std::make_shared<websocket::stream<tcp::socket>>(std::move(socket)), id, std::move(connection));
    }
  }

  asio::awaitable<void> accept_loop() {
    for (std::size_t id = 1;; ++id) {
      auto [accept_error, socket] = co_await acceptor.async_accept(kAwait);
      if (accept_error) {
        if (!acceptor.is_open() || accept_error == asio::error::operation_aborted) co_return;
        continue;
      }
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::shared_ptr<Connection> connection;
      {
        std::lock_guard lock(mutex);
        StreamScript script;
        if (!queued.empty()) {
          script = std::move(queued.front());
          queued.pop_front();
        } else if (default_script) {
          script = *default_script;
        }
        connection = std::make_shared<Connection>(ioc, std::move(script));
        connections.push_back(connection);
        records.emplace_back();
      }
      changed.notify_all();
      asio::co_spawn(ioc, serve(std::move(socket), id, std::move(connection)), asio::detached);
    }
  }
};

FakeTokenStream::FakeTokenStream() : FakeTokenStream(TokenStreamOptions{}) {}

FakeTokenStream::FakeTokenStream(TokenStreamOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->ignore_timing = options.ignore_timing;
  impl_->steps_per_second = options.steps_per_second;
  impl_->tls = server_tls(options.tls);
  impl_->port = listen_on_loopback(impl_->acceptor);
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

FakeTokenStream::~FakeTokenStream() {
  impl_->ioc.stop();
  impl_->thread.join();
  // Their timers must go while the io_context still exists.
  impl_->connections.clear();
}

std::uint16_t FakeTokenStream::port() const { return impl_->port; }

std::string FakeTokenStream::url() const {
  return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

void FakeTokenStream::set_script(StreamScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_script = std::move(script);
}

void FakeTokenStream::queue_script(StreamScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued.push_back(std::move(script));
}

void FakeTokenStream::send(std::size_t connection, StreamStep step) {
  std::shared_ptr<Impl::Connection> target;
  {
    std::lock_guard lock(impl_->mutex);
    if (connection == 0 || connection > impl_->connections.size()) return;
    target = impl_->connections[connection - 1];
    target->pending.push_back(std::move(step));
  }
  asio::post(impl_->ioc, [target] { target->wake.cancel(); });
}

std::size_t FakeTokenStream::connection_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.size();
}

ConnectionRecord FakeTokenStream::record(std::size_t connection) const {
  std::lock_guard lock(impl_->mutex);
  if (connection == 0 || connection > impl_->records.size()) return {};
  return impl_->records[connection - 1];
}

bool FakeTokenStream::wait_until(const std::function<bool(const std::vector<ConnectionRecord>&)>& ready,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return ready(impl_->records); });
}

bool FakeTokenStream::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
  return wait_until([count](const std::vector<ConnectionRecord>& r) { return r.size() >= count; }, timeout);
}

}  // namespace quorvel::fakes
