#include "shell/bridge_server.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <sodium.h>

#include "log/log.hpp"
#include "shell/asset_table.hpp"
#include "shell/content_policy.hpp"
#include "shell/core.hpp"
#include "shell/percent_decode.hpp"
#include "shell/refusal_tally.hpp"
#include "shell/refusal_throttle.hpp"

namespace quorvel::shell {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

const logging::Logger kLog{"quorvel_v2_lib::shell::server"};

constexpr std::string_view kBridgePath = "/ipc";
// Applies to HTTP requests only; bridge frames have their own limit in ServerOptions.
constexpr std::size_t kMaxRequestBody = 64 * 1024;

struct RequestTarget {
  std::string path;
  std::string token;
};

// Splits "/ipc?token=a%20b&x=1" into the path "/ipc" and the token "a b". The path stays
// percent-encoded, since the asset table decodes it itself. If the token is given twice, the last
// one counts, and other parameters are ignored.
RequestTarget parse_target(std::string_view target) {
  RequestTarget parsed;
  const std::size_t question = target.find('?');
  parsed.path = std::string(target.substr(0, question));
  if (question == std::string_view::npos) return parsed;
  std::string_view query = target.substr(question + 1);
  const std::size_t hash = query.find('#');
  query = query.substr(0, hash);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // A bare "token" without "=" sets nothing; without the npos check, eq + 1 would wrap to 0 and
    // take the name as the value.
    if (pair.substr(0, eq) == "token" && eq != std::string_view::npos) parsed.token = percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parsed;
}

// On every answer: no address of ours leaves in a Referer, no other site
// frames the page or takes its files in.
void set_guard_headers(http::response<http::string_body>& response) {
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Frame-Options", "DENY");
  response.set("Cross-Origin-Resource-Policy", "same-origin");
}

// What other threads hand a page its frames through. Once the server
// stops, none holds a page any more, so that every page ends with the
// server's connections, while the core it tells of its end still lives.
struct PageGate {
  std::mutex mutex;
  bool open = true;
};

// One WebSocket connection of a page.
class PageSession : public std::enable_shared_from_this<PageSession> {
 public:
  PageSession(tcp::socket&& socket, Core& core, PageRef page, const ServerOptions& options,
              std::shared_ptr<PageGate> gate)
      : ws_(std::move(socket)), core_(core), page_(std::move(page)), options_(options), gate_(std::move(gate)) {}

  // Covers a page whose handlers are dropped without running, as when the io_context is destroyed.
  // The core must therefore outlive the server.
  ~PageSession() { finish(); }

  void start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(options_.max_message_bytes);
    ws_.async_accept(request, beast::bind_front_handler(&PageSession::on_accept, shared_from_this()));
  }

  void send(std::shared_ptr<const std::string> frame) {
    // Posting moves the work to the connection's strand, so the queue and its flags need no lock.
    net::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)] { self->enqueue(frame); });
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    // The core learns of the page before its first frame is read, so no call comes from an unknown
    // page. After a failed handshake opened_ stays false and no end is reported.
    core_.page_opened(page_, sender());
    opened_ = true;
    do_read();
  }

  void do_read() { ws_.async_read(buffer_, beast::bind_front_handler(&PageSession::on_read, shared_from_this())); }

  void on_read(beast::error_code ec, std::size_t) {
    // A normal close by the page also arrives here as an error and ends the read loop.
    if (ec) {
      finish();
      return;
    }
    const net::mutable_buffer read = buffer_.data();
    try {
      // The buffer is one contiguous block, so the frame is parsed without copying it first. The
      // answer callback may run later and on another thread; it holds the page only weakly, so a
      // slow call does not keep a closed page alive.
      core_.page_call(page_, parse_call_frame(std::string_view(static_cast<const char*>(read.data()), read.size())),
                      [send = sender()](std::string frame) {
                        send(std::make_shared<const std::string>(std::move(frame)));
                      });
    } catch (const std::exception& e) {
      // The connection survives a call that throws: the buffer is still wiped and the next read
      // still starts.
      kLog.error("❌ [SHELL] A bridge call failed: {}", e.what());
    }
    // A frame may hold a password or a key: it is read in place and wiped
    // before the buffer takes the next one.
    sodium_memzero(read.data(), read.size());
    buffer_.consume(buffer_.size());
    // The next frame is read only after page_call has returned, so the calls of a page reach the
    // core one at a time and in order.
    do_read();
  }

  // Sends a frame to this page from any thread while the server runs; the
  // page is held only under the gate, so no other thread is its last owner
  // once the server stopped.
  PageSender sender() {
    return [weak = weak_from_this(), gate = gate_](std::shared_ptr<const std::string> frame) {
      std::lock_guard lock(gate->mutex);
      if (!gate->open) return;
      if (auto self = weak.lock()) self->send(std::move(frame));
    };
  }

  void enqueue(const std::shared_ptr<const std::string>& frame) {
    if (closed_) return;
    queued_bytes_ += frame->size();
    // The total includes the frame being written now. With the default of 64 MiB, a page with 60
    // MiB unsent loses its connection when a 5 MiB frame arrives.
    if (queued_bytes_ > options_.max_queued_bytes) {
      kLog.warn("⚠️ [SHELL] A page of window \"{}\" stopped reading; closing its connection", page_.label);
      closed_ = true;
      // Closing the socket makes the pending read fail, and on_read then reports the page's end.
      // The queue is not cleared here, because a write in progress may still be reading its front
      // frame.
      beast::get_lowest_layer(ws_).close();
      return;
    }
    queue_.push_back(frame);
    // A size of one means that no write was running. Otherwise on_write carries on with the queue,
    // as a WebSocket stream allows only one write at a time.
    if (queue_.size() == 1) do_write();
  }

  void do_write() {
    ws_.text(true);
    // The buffer refers to the front frame's text without copying it, so that frame stays queued
    // until on_write.
    ws_.async_write(net::buffer(*queue_.front()), beast::bind_front_handler(&PageSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec) {
      closed_ = true;
      queue_.clear();
      return;
    }
    queued_bytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (!queue_.empty()) do_write();
  }

  // Both a failed read and the destructor come here; clearing opened_ first makes the core hear of
  // the end only once.
  void finish() {
    if (!opened_) return;
    opened_ = false;
    core_.page_closed(page_.id);
  }

  websocket::stream<beast::tcp_stream> ws_;
  Core& core_;
  PageRef page_;
  const ServerOptions& options_;
  std::shared_ptr<PageGate> gate_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  // The sum of the sizes of the frames in queue_, its front included, until a failed write ends
  // the queue.
  std::size_t queued_bytes_ = 0;
  bool opened_ = false;
  bool closed_ = false;
};

struct ServerState {
  Core& core;
  const AssetTable& assets;
  ServerOptions options;
  std::uint16_t port = 0;
  std::atomic<std::uint64_t> next_page{1};
  // Shared, because a sender kept by the core can outlive this state and must still find the gate
  // closed.
  std::shared_ptr<PageGate> gate = std::make_shared<PageGate>();
  // The number of living HttpSession objects, raised and lowered by their constructor and
  // destructor.
  std::atomic<std::size_t> pending{0};
  RefusalThrottle refusals;
  RefusalTally tally;
  std::optional<net::steady_timer> tally_timer;  // on the server's one thread

  // Logs a refusal at once if the tally returns a line for it. When the tally holds back the first
  // one, a timer is set for the end of the spell and logs the summary then. Setting a new expiry
  // cancels an earlier wait, whose handler returns on the error.
  void note_refusal(const std::string& why) {
    const auto counted = tally.count(why, RefusalTally::Clock::now());
    if (counted.line) kLog.warn("{}", *counted.line);
    if (!counted.first_held) return;
    tally_timer->expires_at(tally.spell_end());
    tally_timer->async_wait([this](beast::error_code ec) {
      if (ec) return;
      if (auto line = tally.summary(RefusalTally::Clock::now())) kLog.warn("{}", *line);
    });
  }

  bool our_host(std::string_view host) const {
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }
  bool our_origin(std::string_view origin) const {
    const std::string p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }
};

// One HTTP connection: assets, and the upgrade to a page session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, ServerState& state) : stream_(std::move(socket)), state_(state) {
    ++state_.pending;
  }
  // Also runs soon after an upgrade, because no handler holds this session once the page has its
  // socket; open pages thus do not count towards the cap.
  ~HttpSession() { --state_.pending; }

  void start() {
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
  }

 private:
  void do_read() {
    // A parser reads a single message, so each request gets a new one. The buffer is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kMaxRequestBody);
    // The deadline is set anew for each request and also ends a kept-alive connection that stays
    // idle.
    stream_.expires_after(state_.options.request_time);
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    // The peer closed the connection between two requests, so there is nothing to answer.
    if (ec == http::error::end_of_stream) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    if (ec) {
      if (ec != beast::error::timeout && ec != net::error::operation_aborted) {
        // No request could be read, so the answer assumes HTTP/1.1 (11) and closes the connection.
        // A timeout or a cancelled read gets no answer.
        reply(plain(http::status::bad_request, "Bad request", 11, false));
      }
      return;
    }
    http::request<http::string_body> request = parser_->release();
    // The target owns copies of its strings, so it stays valid when the request is moved into
    // upgrade.
    const RequestTarget target = parse_target(request.target());

    // Comes before the branches below, so neither an asset nor an upgrade is given to a request
    // with another Host.
    if (!state_.our_host(request[http::field::host])) {
      return reply(plain(http::status::misdirected_request, "Unknown host", request.version(), false));
    }
    if (websocket::is_upgrade(request)) return upgrade(std::move(request), target);
    if (target.path == kBridgePath) {
      return reply(plain(http::status::upgrade_required, "WebSocket only", request.version(), request.keep_alive()));
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return reply(plain(http::status::method_not_allowed, "Method not allowed", request.version(), request.keep_alive()));
    }
    reply(asset(request, target));
  }

  // Path, Origin and token are checked in this order. The peer gets the same 403 for each failure,
  // and only the log names the reason.
  void upgrade(http::request<http::string_body> request, const RequestTarget& target) {
    const auto refuse = [&](const char* why) {
      state_.note_refusal(why);
      refuse_later(plain(http::status::forbidden, "Forbidden", request.version(), false));
    };
    if (target.path != kBridgePath) return refuse("not the bridge path");
    if (!state_.our_origin(request[http::field::origin])) return refuse("foreign or missing Origin");
    std::optional<std::string> label = state_.core.label_for_token(target.token);
    if (!label) return refuse("missing or unknown token");

    PageRef page{state_.next_page++, std::move(*label), true};
    // The HTTP deadline ends here; the page session sets the WebSocket timeouts itself.
    stream_.expires_never();
    std::make_shared<PageSession>(stream_.release_socket(), state_.core, std::move(page), state_.options,
                                  state_.gate)
        ->start(std::move(request));
  }

  // A peer refused again and again gets its answers later and later.
  void refuse_later(std::shared_ptr<http::response<http::string_body>> response) {
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    // Peers whose address can't be read share the empty key and are throttled together.
    const auto hold = state_.refusals.refuse(ec ? std::string() : peer.address().to_string(),
                                             RefusalThrottle::Clock::now());
    if (hold == std::chrono::milliseconds{}) return reply(std::move(response));
    // The deadline must cover the hold and the write after it: a hold of 2 s with the default
    // request time gives 12 s.
    stream_.expires_after(hold + state_.options.request_time);
    hold_.expires_after(hold);
    hold_.async_wait([self = shared_from_this(), response = std::move(response)](beast::error_code) mutable {
      self->reply(std::move(response));
    });
  }

  std::shared_ptr<http::response<http::string_body>> asset(const http::request<http::string_body>& request,
                                                           const RequestTarget& target) {
    auto served = serve_asset(state_.assets, target.path, fresh_nonce);
    if (!served) return plain(http::status::not_found, "Not found", request.version(), request.keep_alive());
    auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request.version());
    response->set(http::field::content_type, served->content_type);
    set_guard_headers(*response);
    if (served->policy) {
      const std::string bridge = "ws://" + std::string(request[http::field::host]) + std::string(kBridgePath);
      response->set("Content-Security-Policy", confine_policy(*served->policy, bridge));
      // The nonces in a page are made for this one answer, so the browser must not store it.
      response->set(http::field::cache_control, "no-store");
    }
    // Taken before the body is moved out. A HEAD answer then states the same length as GET but
    // carries no body.
    const std::size_t size = served->body.size();
    if (request.method() != http::verb::head) response->body() = std::move(served->body);
    response->content_length(size);
    response->keep_alive(request.keep_alive());
    return response;
  }

  static std::shared_ptr<http::response<http::string_body>> plain(http::status status, std::string_view text,
                                                                  unsigned version, bool keep_alive) {
    auto response = std::make_shared<http::response<http::string_body>>(status, version);
    response->set(http::field::content_type, "text/plain");
    set_guard_headers(*response);
    response->body() = std::string(text);
    response->prepare_payload();
    response->keep_alive(keep_alive);
    return response;
  }

  void reply(std::shared_ptr<http::response<http::string_body>> response) {
    // The write refers to the message without copying it, so the member keeps it alive until
    // on_write.
    response_ = std::move(response);
    http::async_write(stream_, *response_, beast::bind_front_handler(&HttpSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    // Read before the reset, which destroys the message.
    const bool keep = response_ && response_->keep_alive();
    response_.reset();
    if (ec) return;
    if (!keep) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    do_read();
  }

  beast::tcp_stream stream_;
  ServerState& state_;
  // Built on the stream's executor, so it must be declared after stream_; its handler then runs on
  // the same strand as the rest of the session.
  net::steady_timer hold_{stream_.get_executor()};
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<http::response<http::string_body>> response_;
};

}  // namespace

struct BridgeServer::Impl {
  Impl(Core& core, const AssetTable& assets, ServerOptions options)
      : state{core, assets, options}, acceptor(ioc) {
    state.tally_timer.emplace(ioc);
  }

  // Each accept starts the next one from its own handler, and the chain ends when the acceptor is
  // closed. Every connection gets its own strand.
  void do_accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) return retry_accept(ec);
      accept_delay = {};
      // Over the cap the socket is closed without an HTTP answer. With the default of 64, the 65th
      // waiting connection is dropped, and accepting goes on.
      if (state.pending.load() >= state.options.max_pending_connections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<HttpSession>(std::move(socket), state)->start();
      }
      do_accept();
    });
  }

  // A failed accept leaves its connection waiting (no descriptor for it, say),
  // so trying again at once would only fail again at once.
  void retry_accept(const beast::error_code& ec) {
    // The delay is zero only after a success or at the start, so a run of failures is logged once.
    if (accept_delay == std::chrono::milliseconds{}) {
      kLog.warn("⚠️ [SHELL] Accepting a connection failed: {}; retrying", ec.message());
    }
    // Doubling zero gives zero, which the clamp lifts to 10 ms. The delays then run 20, 40 and so
    // on up to 640 ms, and stay at 1000 ms from there.
    accept_delay = std::clamp(accept_delay * 2, kFirstAcceptDelay, kLastAcceptDelay);
    accept_timer.expires_after(accept_delay);
    accept_timer.async_wait([this](beast::error_code wait_ec) {
      if (!wait_ec) do_accept();
    });
  }

  static constexpr std::chrono::milliseconds kFirstAcceptDelay{10};
  static constexpr std::chrono::milliseconds kLastAcceptDelay{1000};

  net::io_context ioc{1};  // first: the timers in `state` go before it
  ServerState state;
  tcp::acceptor acceptor;
  net::steady_timer accept_timer{ioc};
  std::chrono::milliseconds accept_delay{};
  std::thread thread;
  bool stopped = false;
};

runtime::Result<std::unique_ptr<BridgeServer>> BridgeServer::start(Core& core, const AssetTable& assets,
                                                          ServerOptions options) {
  auto impl = std::make_unique<Impl>(core, assets, options);
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the ones before it succeeded, so ec keeps the first error for the
  // message below.
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return runtime::Result<std::unique_ptr<BridgeServer>>::failure("Failed to listen on 127.0.0.1:" +
                                                          std::to_string(options.port) + ": " + ec.message());
  }
  // With port 0 the system picks the port, so it is read back here. It must be set before the
  // thread starts, as the Host and Origin checks compare against it.
  impl->state.port = impl->acceptor.local_endpoint().port();
  // Queued before the thread starts, because run returns at once when the io_context has no work.
  impl->do_accept();
  // Moving the unique_ptr into the server does not move the Impl, so this pointer stays valid for
  // the thread.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->ioc.run(); });
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

BridgeServer::BridgeServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BridgeServer::~BridgeServer() { stop(); }

std::uint16_t BridgeServer::port() const { return impl_->state.port; }

// A second call returns at once, so the destructor may follow an explicit stop. Must not be called
// on the server's own thread, which can't join itself, nor by two threads at once, as the flag has
// no lock.
void BridgeServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  {
    // Taking the lock waits for a sender that is at work; later ones find the gate closed and drop
    // their frame. This comes before the loop stops, so that no other thread holds a page
    // afterwards.
    std::lock_guard lock(impl_->state.gate->mutex);
    impl_->state.gate->open = false;
  }
  net::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->accept_timer.cancel();
    impl->state.tally_timer->cancel();
  });
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace quorvel::shell
