/*
 * Runs client WebSocket connections on Boost.Beast, over plain TCP or TLS. connect picks the
 * session type for the endpoint and opens it by name lookup, TCP connect, TLS where asked for, and
 * the upgrade. The first read that reaches the strand starts a loop which moves messages from the
 * socket into a bounded queue, and reads are answered from that queue. Sends take turns on a lock,
 * then write on the strand. Closing sets an atomic flag at once and leaves the socket to the
 * strand, so an operation that starts later fails even before the socket is gone.
 */
#include "net/ws_client.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <type_traits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "net/tls_client.hpp"
#include "net/url.hpp"
#include "runtime/bounded_queue.hpp"
#include "runtime/links.hpp"
#include "runtime/mutex.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"

namespace quorvel::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using runtime::Clock;
using runtime::Task;

namespace {

// Errors arrive as the first tuple element instead of being thrown, so each step can turn its
// error code into a Status or Result.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// co_spawn needs results it can default-construct.
using ReadResult = std::optional<runtime::Result<WsMessage>>;

// Messages read ahead of the reader. A reader that finds one waiting takes
// it without a turn on the strand, which costs more than the message; a full
// queue stops reading the socket, so a slow reader slows the peer.
constexpr std::size_t kReadAhead = 64;

// Whole seconds print as seconds, the rest as milliseconds: 10000 ms gives "10 s", 1500 ms gives
// "1500 ms".
std::string duration_text(Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms);
}

// The ways a peer can vanish without a close frame: an orderly TCP end, a TLS stream cut without
// its closing alert, and a reset. read_message reports them as an End message, not as a failure.
bool is_end_of_stream(const beast::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated || ec == asio::error::connection_reset;
}

}  // namespace

runtime::Result<WsEndpoint> parse_ws_url(std::string_view url) {
  auto origin = url_origin(url);
  if (!origin) return runtime::Result<WsEndpoint>::failure(origin.error());
  if (origin->scheme != "ws" && origin->scheme != "wss") {
    return runtime::Result<WsEndpoint>::failure("Invalid URL: the scheme must be ws or wss");
  }
  if (origin->host.empty()) return runtime::Result<WsEndpoint>::failure("Invalid URL: no host");
  auto target = url_request_target(url);
  if (!target) return runtime::Result<WsEndpoint>::failure(target.error());
  WsEndpoint endpoint;
  endpoint.tls = origin->scheme == "wss";
  endpoint.host = origin->host;
  // "[::1]" becomes "::1", the form the resolver takes; handshake puts the brackets back for the
  // Host header.
  if (endpoint.host.size() > 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']') {
    endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  }
  // With no port in the URL, wss gives "443" and ws gives "80". handshake compares against the
  // same strings to decide whether the Host header names the port.
  endpoint.port = !origin->port.empty() ? origin->port : (endpoint.tls ? "443" : "80");
  endpoint.target = std::move(target).value();
  return endpoint;
}

// Hides the stream type, so WsConnection can hold a plain or a TLS session through one pointer.
struct WsConnection::Impl {
  virtual ~Impl() = default;
  virtual Task<runtime::Status> open(WsEndpoint endpoint) = 0;
  virtual Task<runtime::Result<WsMessage>> read() = 0;
  virtual Task<runtime::Status> send(bool ping, std::string data) = 0;
  virtual void close() = 0;
};

namespace {

// Every operation on the Beast stream runs on the session's strand; callers
// from other tasks reach it through co_spawn and are resumed on their own.
template <class Next>
class Session final : public WsConnection::Impl, public std::enable_shared_from_this<Session<Next>> {
  // A stream type other than the bare TCP socket counts as TLS. This picks the constructor
  // arguments, the TLS handshake and the default port at compile time.
  static constexpr bool kTls = !std::is_same_v<Next, tcp::socket>;

 public:
  using Strand = asio::strand<asio::any_io_executor>;

  // ws_ is built from the member context_, not from the parameter, which has been moved from by
  // then. This relies on context_ being declared before ws_.
  Session(Strand strand, WsClientOptions options, std::shared_ptr<asio::ssl::context> context)
      : strand_(strand),
        options_(std::move(options)),
        context_(std::move(context)),
        resolver_(strand),
        ws_(make_stream(strand, context_.get())) {}

  Task<runtime::Status> open(WsEndpoint endpoint) override { co_return co_await on_strand(open_within(std::move(endpoint))); }

  Task<runtime::Result<WsMessage>> read() override {
    // The flag is checked before the queue, so messages still queued when the link is closed are
    // not handed out.
    if (closed_.load()) co_return runtime::Result<WsMessage>::failure("connection closed");
    if (std::optional<runtime::Result<WsMessage>> ready = read_ahead_.try_pop()) co_return std::move(*ready);
    ReadResult result = co_await on_strand(read_within());
    // An empty result means the race in read_within was ended by an exception or a cancellation,
    // not by a message or the idle limit.
    if (!result) co_return runtime::Result<WsMessage>::failure("read cancelled");
    co_return std::move(*result);
  }

  Task<runtime::Status> send(bool ping, std::string data) override {
    // Held until the write has finished: Beast allows one write at a time on a stream, and the
    // strand alone would let a second one start while the first is suspended.
    auto turn = co_await write_turn_.lock();
    co_return co_await on_strand(write(ping, std::move(data)));
  }

  void close() override {
    closed_.store(true);
    read_ahead_.close();
    // The socket may be touched on the strand only, so the drop is posted. The captured pointer
    // keeps the session alive until it has run, even when the last WsConnection is being
    // destroyed.
    asio::post(strand_, [self = this->shared_from_this()] { self->drop(); });
  }

 private:
  static websocket::stream<Next> make_stream(Strand strand, asio::ssl::context* context) {
    if constexpr (kTls) {
      // A TLS session needs a non-null context; a plain one is given null and ignores it.
      return websocket::stream<Next>(strand, *context);
    } else {
      (void)context;
      return websocket::stream<Next>(strand);
    }
  }

  // Runs `op` on the strand for a caller on another one. The caller's
  // cancellation is not handed to co_spawn (whose handler can outlive the
  // operation in this Asio); it drops the link instead, which ends `op`.
  template <class T>
  Task<T> on_strand(Task<T> op) {
    auto state = co_await asio::this_coro::cancellation_state;
    auto slot = state.slot();
    if (slot.is_connected()) {
      // Cancelling one caller closes the whole session, so a cancelled send also ends a pending
      // read. The weak pointer keeps the handler from extending the session's life.
      slot.assign([weak = this->weak_from_this()](asio::cancellation_type) {
        if (auto self = weak.lock()) self->close();
      });
    }
    // The empty slot hides the caller's own slot from co_spawn.
    auto on_this_strand = asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
    if constexpr (std::is_void_v<T>) {
      co_await asio::co_spawn(strand_, std::move(op), on_this_strand);
      if (slot.is_connected()) slot.clear();
    } else {
      T result = co_await asio::co_spawn(strand_, std::move(op), on_this_strand);
      // Without this, a later cancellation of the same caller, busy with something else by then,
      // would still close the link.
      if (slot.is_connected()) slot.clear();
      co_return result;
    }
  }

  // Ends whatever is pending on the link.
  void drop() { close_socket(); }

  // Closing the socket makes its pending operations complete with an error. The resolver is
  // cancelled too, because during name lookup there is no open socket to close. closed_ is left as
  // it is: only close() sets it.
  void close_socket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
    resolver_.cancel();
  }

  Task<void> drop_at(Clock::time_point deadline, bool& fired) {
    co_await runtime::sleep_until(deadline);
    // Set before the drop, so handshake_within can tell a time-out from the error the drop itself
    // causes.
    fired = true;
    drop();
  }

  // Drops the link once the pending read has waited the idle limit with no
  // sign of the peer. It lives only while a read is pending, so time spent
  // between reads does not count.
  Task<void> watch_silence(bool& fired) {
    for (;;) {
      // Worked out again after each sleep, as a control frame may have moved last_heard_. With a
      // 60 s limit and a read begun at 0 s, a pong at 40 s makes the wake-up at 60 s find a due
      // time of 100 s and sleep on. A link last heard at 10 s and read from 50 s is due at 110 s.
      const Clock::time_point due = std::max(last_heard_, read_started_) + options_.idle_timeout;
      if (Clock::now() >= due) {
        fired = true;
        close_socket();
        co_return;
      }
      co_await runtime::sleep_until(due);
    }
  }

  // Runs `op` next to `watchdog`; whichever ends first ends the other.
  template <class T>
  Task<std::optional<T>> race(Task<T> op, Task<void> watchdog) {
    // wait_for_one cancels the loser, but the group completes only when both have finished. The
    // watchdog may therefore hold a reference to a flag in the caller's frame. Both run on the
    // strand, so they share the session's plain fields without a lock.
    auto [order, op_error, value, watchdog_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(strand_, std::move(op), asio::deferred),
                                                         asio::co_spawn(strand_, std::move(watchdog), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    (void)order;
    (void)watchdog_error;
    // An operation that ended by an exception, cancellation included, gives no value; callers look
    // at the watchdog's flag first to learn why.
    if (op_error) co_return std::nullopt;
    co_return std::optional<T>(std::move(value));
  }

  Task<runtime::Status> open_within(WsEndpoint endpoint) {
    runtime::Status opened = co_await handshake_within(std::move(endpoint));
    if (opened.ok()) last_heard_ = Clock::now();
    co_return opened;
  }

  // Reads until the link ends or is closed. The message that ends it is the
  // last queued; a read after it, or after the reading failed, finds the
  // connection closed.
  static Task<void> read_ahead(std::shared_ptr<Session> self) {
    // Closes the queue on every way out, an exception included, so that a reader does not wait for
    // messages nobody will add. `self` is a parameter and outlives this guard, which keeps the
    // reference valid; it also keeps the session alive while the loop runs.
    struct ClosedOnExit {
      runtime::BoundedQueue<runtime::Result<WsMessage>>& queue;
      ~ClosedOnExit() { queue.close(); }
    } closed{self->read_ahead_};
    for (;;) {
      ReadResult message = co_await self->read_message();
      // Worked out before the push, which moves the message away. A failure, a Close or an End is
      // still queued, then the loop stops.
      const bool last = !message->ok() || message->value().kind == WsMessageKind::Close ||
                        message->value().kind == WsMessageKind::End;
      if (!co_await self->read_ahead_.push(std::move(*message)) || last) co_return;
    }
  }

  Task<runtime::Status> handshake_within(WsEndpoint endpoint) {
    // Zero or a negative limit runs the handshake with no watchdog.
    if (options_.handshake_timeout <= Clock::duration::zero()) co_return co_await handshake(std::move(endpoint));
    bool timed_out = false;
    const auto deadline = Clock::now() + options_.handshake_timeout;
    auto opened = co_await race(handshake(std::move(endpoint)), drop_at(deadline, timed_out));
    // Tested before the result, since dropping the link makes the handshake fail as well, with a
    // less useful text.
    if (timed_out) co_return runtime::Status::failure("handshake time-out after " + duration_text(options_.handshake_timeout));
    if (!opened) co_return runtime::Status::failure("connection attempt cancelled");
    co_return std::move(*opened);
  }

  Task<runtime::Status> handshake(WsEndpoint endpoint) {
    auto [resolve_error, addresses] = co_await resolver_.async_resolve(endpoint.host, endpoint.port, kAwait);
    if (resolve_error) co_return runtime::Status::failure(resolve_error.message());
    auto& socket = beast::get_lowest_layer(ws_);
    auto [connect_error, connected] = co_await asio::async_connect(socket, addresses, kAwait);
    (void)connected;
    if (connect_error) co_return runtime::Status::failure(connect_error.message());
    beast::error_code ignored;
    // Small frames go out without waiting to be merged with later ones. A failure here costs only
    // delay, so it is ignored.
    socket.set_option(tcp::no_delay(true), ignored);
    if constexpr (kTls) {
      // Has to come before the TLS handshake, whose first message already carries the server name.
      runtime::Status prepared = prepare_tls_client(ws_.next_layer().native_handle(), endpoint.host);
      if (!prepared.ok()) co_return prepared;
      auto [tls_error] = co_await ws_.next_layer().async_handshake(asio::ssl::stream_base::client, kAwait);
      if (tls_error) co_return runtime::Status::failure(tls_error.message());
    }
    // Turns off Beast's own time limits and keep-alive pings; drop_at and watch_silence keep the
    // time instead.
    ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
    ws_.set_option(websocket::stream_base::decorator([agent = options_.user_agent](websocket::request_type& req) {
      if (!agent.empty()) req.set(beast::http::field::user_agent, agent);
    }));
    ws_.read_message_max(options_.max_message_bytes);
    // Beast calls this during a read for ping, pong and close frames, so a peer that sends no
    // messages but answers pings still counts as heard.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { last_heard_ = Clock::now(); });
    const bool default_port = endpoint.port == (kTls ? "443" : "80");
    // Host "::1" with port "8443" gives "[::1]:8443"; "example.com" on 443 over TLS stays
    // "example.com".
    std::string host = endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
    if (!default_port) host += ":" + endpoint.port;
    auto [upgrade_error] = co_await ws_.async_handshake(host, endpoint.target, kAwait);
    if (upgrade_error) co_return runtime::Status::failure(upgrade_error.message());
    co_return runtime::Status{};
  }

  Task<ReadResult> read_within() {
    // Checked again because close() may have run between the check in read() and this turn on the
    // strand.
    if (closed_.load()) co_return runtime::Result<WsMessage>::failure("connection closed");
    // From the first read on: a link the peer drops at once would otherwise
    // end the sends its caller makes before reading, the subscription first.
    if (!reading_ahead_) {
      // Set before the loop is spawned and not reset, so a session gets one loop. Two would put
      // two reads on the stream at once, which Beast forbids.
      reading_ahead_ = true;
      // A task of the runtime's: stopping it closes the link, a failure is logged.
      (void)runtime::spawn(on_strand(read_ahead(this->shared_from_this())));
    }
    if (options_.idle_timeout <= Clock::duration::zero()) co_return co_await next_read_ahead();
    // The idle limit counts from here when the peer was last heard earlier, so a reader that was
    // away for long does not time out at once.
    read_started_ = Clock::now();
    bool silent = false;
    auto message = co_await race(next_read_ahead(), watch_silence(silent));
    if (silent) co_return runtime::Result<WsMessage>::failure("nothing received for " + duration_text(options_.idle_timeout));
    if (!message) co_return std::nullopt;
    co_return std::move(*message);
  }

  Task<ReadResult> next_read_ahead() {
    std::optional<runtime::Result<WsMessage>> message = co_await read_ahead_.pop();
    if (!message) co_return runtime::Result<WsMessage>::failure("connection closed");
    co_return std::move(*message);
  }

  // Takes one whole message off the socket. The result it returns always holds a value, which
  // read_ahead relies on when it dereferences it.
  Task<ReadResult> read_message() {
    auto [error, size] = co_await ws_.async_read(buffer_, kAwait);
    (void)size;
    // Starts as an End message with no data; returned untouched, it reports the end of the stream.
    WsMessage message;
    if (!error) {
      last_heard_ = Clock::now();
      message.kind = ws_.got_text() ? WsMessageKind::Text : WsMessageKind::Binary;
      message.data = beast::buffers_to_string(buffer_.data());
      // The text has been copied out, so the buffer is emptied; otherwise the next message would
      // be appended to this one.
      buffer_.consume(buffer_.size());
      co_return message;
    }
    buffer_.consume(buffer_.size());
    if (error == websocket::error::closed) {
      message.kind = WsMessageKind::Close;
      message.data.assign(ws_.reason().reason.data(), ws_.reason().reason.size());
      co_return message;
    }
    // After a local close() the same errors count as a failure, not as the peer's end of stream.
    if (is_end_of_stream(error) && !closed_.load()) co_return message;
    // A message above max_message_bytes also ends here, and the failure stops the read-ahead loop.
    co_return runtime::Result<WsMessage>::failure(error.message());
  }

  Task<runtime::Status> write(bool ping, std::string data) {
    // The link may have been closed while this send waited for its turn or for the strand; no
    // frame may start after that.
    if (closed_.load()) co_return runtime::Status::failure("connection closed");
    beast::error_code error;
    if (ping) {
      // A control frame carries at most 125 bytes. The check comes first because building
      // ping_data from a longer payload would throw.
      if (data.size() > websocket::ping_data::static_capacity) co_return runtime::Status::failure("ping payload too long");
      std::tie(error) = co_await ws_.async_ping(websocket::ping_data(data.data(), data.size()), kAwait);
    } else {
      ws_.text(true);
      std::size_t written = 0;
      // asio::buffer does not copy: `data` lives in this coroutine's frame, which lasts until the
      // write has completed.
      std::tie(error, written) = co_await ws_.async_write(asio::buffer(data), kAwait);
    }
    if (error) co_return runtime::Status::failure(error.message());
    co_return runtime::Status{};
  }

  Strand strand_;
  WsClientOptions options_;
  std::shared_ptr<asio::ssl::context> context_;
  tcp::resolver resolver_;
  websocket::stream<Next> ws_;
  beast::flat_buffer buffer_;
  // This and read_started_ are used on the strand once the session is built, so they need no lock.
  Clock::time_point last_heard_ = Clock::now();
  Clock::time_point read_started_ = Clock::now();
  // Atomic because read() and close() use it off the strand. Once true it stays true: a session is
  // not reopened.
  std::atomic<bool> closed_{false};
  bool reading_ahead_ = false;  // on the strand
  runtime::AsyncMutex<> write_turn_;
  runtime::BoundedQueue<runtime::Result<WsMessage>> read_ahead_{kReadAhead};
};

using PlainSession = Session<tcp::socket>;
using TlsSession = Session<asio::ssl::stream<tcp::socket>>;

}  // namespace

Task<runtime::Result<std::shared_ptr<WsConnection>>> WsConnection::connect(WsEndpoint endpoint, WsClientOptions options) {
  using Out = runtime::Result<std::shared_ptr<WsConnection>>;
  // Each connection has a strand of its own on the shared executor, so its steps do not overlap.
  auto strand = asio::make_strand(runtime::links_executor());
  std::shared_ptr<Impl> impl;
  if (endpoint.tls) {
    std::shared_ptr<asio::ssl::context> context;
    if (options.ca_pem.empty()) {
      // The shared context is not owned here, so the deleter does nothing; the pointer only gives
      // it the type a session expects.
      context = std::shared_ptr<asio::ssl::context>(&shared_tls_client_context(), [](asio::ssl::context*) {});
    } else {
      // Built before `options` is moved into the session, which then shares ownership of this
      // context.
      auto made = make_tls_client_context({options.ca_pem});
      if (!made) co_return Out::failure(made.error());
      context = std::move(made).value();
    }
    impl = std::make_shared<TlsSession>(strand, std::move(options), std::move(context));
  } else {
    impl = std::make_shared<PlainSession>(strand, std::move(options), nullptr);
  }
  runtime::Status opened = co_await impl->open(std::move(endpoint));
  if (!opened.ok()) {
    // Drops what a failed attempt left open, such as a connected socket whose upgrade was refused.
    impl->close();
    co_return Out::failure(opened.error());
  }
  co_return std::make_shared<WsConnection>(std::move(impl));
}

// `impl` must not be null: the destructor and the methods call through it unchecked.
WsConnection::WsConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Does not wait: the socket is closed later on the strand, and the session lives until that and
// its read-ahead loop have let go of it.
WsConnection::~WsConnection() { impl_->close(); }

// The coroutine holds only `this`, so the connection has to outlive the returned task; the same
// goes for the sends.
Task<runtime::Result<WsMessage>> WsConnection::read() { co_return co_await impl_->read(); }

Task<runtime::Status> WsConnection::send_text(std::string text) { co_return co_await impl_->send(false, std::move(text)); }

Task<runtime::Status> WsConnection::send_ping(std::string payload) { co_return co_await impl_->send(true, std::move(payload)); }

void WsConnection::close() { impl_->close(); }

}  // namespace quorvel::net
