/*
 * Runs the token stream's WebSocket connection. run_websocket_connection spaces out calls, runs
 * the optional preparation once and then loops over attempts; each attempt connects, subscribes,
 * starts a keep-alive and reads frames until the link ends. Frames are screened one after another,
 * and their remaining work goes to lanes that are finished before the attempt returns. The shared
 * state's connected flag is raised after the connect and lowered after the attempt. Once the loop
 * runs, only a duplicate-connection error ends it.
 */
#include "stream/stream_connection.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "runtime/interval.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"
#include "utils/text.hpp"

namespace quorvel::stream {
namespace {

using namespace std::chrono_literals;
using runtime::Clock;
using runtime::Task;

constexpr auto kKeepAlivePeriod = 20s;
constexpr auto kAttemptSpacing = 5s;
constexpr auto kStableConnection = 3s;
// Even a long connection that ended cleanly is not reopened in the same instant.
constexpr auto kMinimumReconnectDelay = 1s;

Task<void> set_connected(WebSocketStateCell& state, bool connected) {
  auto guard = co_await state.lock();
  guard->is_connected = connected;
}

// Whatever way an attempt leaves, its keep-alive stops and its link closes.
class AttemptCleanup {
 public:
  AttemptCleanup(std::shared_ptr<net::WsConnection> connection, runtime::JoinHandle<void> keepalive)
      : connection_(std::move(connection)), keepalive_(std::move(keepalive)) {}
  ~AttemptCleanup() {
    // The keep-alive is stopped before the link is closed, so it is not left pinging a connection
    // that is going away.
    keepalive_.abort();
    connection_->close();
  }
  AttemptCleanup(const AttemptCleanup&) = delete;
  AttemptCleanup& operator=(const AttemptCleanup&) = delete;

 private:
  std::shared_ptr<net::WsConnection> connection_;
  runtime::JoinHandle<void> keepalive_;
};

// Reads and screens frames in arrival order, handing each message's lane work
// to its lane; a full lane holds the reading back.
Task<runtime::Status> read_frames(const WebSocketClient& client, net::WsConnection& connection, StreamLanes& lanes) {
  for (;;) {
    auto message = co_await connection.read();
    if (!message.ok()) co_return runtime::Status::failure(fmt::format("WebSocket message error: {}", message.error()));
    net::WsMessage& frame = *message;
    if (frame.kind == net::WsMessageKind::Close) {
      // This close reason becomes an error with a fixed marker, which run_websocket_connection and
      // the reconnect loop search for to stop retrying. Other close frames count as a clean end.
      if (frame.data.find(kDuplicateConnectionPhrase) != std::string::npos) {
        co_return runtime::Status::failure(fmt::format("{}: {}", kDuplicateConnection, frame.data));
      }
      co_return runtime::Status{};
    }
    if (frame.kind == net::WsMessageKind::End) co_return runtime::Status{};
    // A binary frame is treated as text if it is valid UTF-8; otherwise it is dropped and reading
    // goes on.
    if (frame.kind == net::WsMessageKind::Binary && !utils::is_valid_utf8(frame.data)) continue;
    ScreenedMessage screened = co_await client.handle_message(std::move(frame.data));
    // Screening may settle a message completely, leaving no work for a lane.
    if (!screened.work) continue;
    const bool queued = co_await lanes.hand_over(std::move(*screened.work));
    if (!queued) co_return runtime::Status::failure("WebSocket message error: a stream lane stopped");
  }
}

// Every message read is run to its end before the attempt ends.
Task<runtime::Status> read_loop(const WebSocketClient& client, net::WsConnection& connection) {
  StreamLanes lanes(client.lanes);
  runtime::Status outcome = co_await read_frames(client, connection, lanes);
  // Awaited on errors too, so work already handed over is completed before the outcome is
  // reported.
  co_await lanes.finish();
  co_return outcome;
}

std::int64_t whole_seconds_since(Clock::time_point start) {
  // Fractions are cut off: 2.9 s counts as 2.
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

}  // namespace

Clock::duration attempt_retry_delay(unsigned retry_count) {
  // Grows by 5 s per retry up to 30 s: the first retry waits 5 s, the sixth 30 s, and so does each
  // later one.
  return std::min<Clock::duration>(5s * static_cast<std::int64_t>(retry_count), 30s);
}

Task<void> websocket_keepalive_loop(std::shared_ptr<net::WsConnection> connection) {
  runtime::Interval interval(kKeepAlivePeriod, runtime::MissedTicks::Skip);
  // This first tick is used up without a ping, so pings start with the second.
  co_await interval.tick();
  for (;;) {
    co_await interval.tick();
    runtime::Status sent = co_await connection->send_ping("");
    // A failed ping only ends this loop; the end of the attempt is decided by the reader.
    if (!sent.ok()) co_return;
  }
}

Task<runtime::Status> run_stream_attempt(const WebSocketClient& client) {
  auto endpoint = net::parse_ws_url(client.websocket_url);
  if (!endpoint.ok()) co_return runtime::Status::failure(endpoint.error());
  auto connected = co_await net::WsConnection::connect(std::move(endpoint).value(), client.connection);
  if (!connected.ok()) co_return runtime::Status::failure(fmt::format("Failed to connect to WebSocket: {}", connected.error()));
  std::shared_ptr<net::WsConnection> connection = std::move(connected).value();
  co_await set_connected(*client.state, true);
  runtime::Status subscribed = co_await connection->send_text(std::string(kSubscriptionMessage));
  if (!subscribed.ok()) {
    // The cleanup object does not exist yet, so the link has to be closed by hand on this path.
    connection->close();
    co_await set_connected(*client.state, false);
    co_return runtime::Status::failure(fmt::format("Failed to send subscription message: {}", subscribed.error()));
  }
  runtime::Status outcome;
  {
    // The inner block ends the keep-alive and closes the link before the flag is lowered. Lowering
    // it needs co_await, which a destructor cannot do, so that step stands outside.
    AttemptCleanup cleanup(connection, runtime::spawn(websocket_keepalive_loop(connection)));
    outcome = co_await read_loop(client, *connection);
  }
  co_await set_connected(*client.state, false);
  co_return outcome;
}

Task<runtime::Status> run_websocket_connection(const WebSocketClient& client) {
  if (client.websocket_url.empty()) co_return runtime::Status::failure("Invalid URL: WEBSOCKET_URL is empty");
  {
    auto state = co_await client.state->lock();
    // Already connected counts as success, so the caller does not treat it as a failure.
    if (state->is_connected) co_return runtime::Status{};
    if (state->last_connection_attempt) {
      const std::int64_t elapsed = whole_seconds_since(*state->last_connection_attempt);
      // The guard is still held during this sleep, so others who lock the state wait as well. With
      // 2 s elapsed it sleeps 3 s; from 5 s on it does not sleep. A negative span is ignored, as
      // it would lengthen the wait.
      if (elapsed >= 0 && elapsed <= 4) co_await runtime::sleep_for(kAttemptSpacing - std::chrono::seconds(elapsed));
    }
    // Stamped once per call; the attempts in the loop below are spaced by their own delays.
    state->last_connection_attempt = Clock::now();
  }
  if (client.before_first_attempt) co_await client.before_first_attempt();
  unsigned retry_count = 0;
  for (;;) {
    const auto started = Clock::now();
    runtime::Status outcome = co_await run_stream_attempt(client);
    co_await set_connected(*client.state, false);
    if (!outcome.ok() && outcome.error().find(kDuplicateConnection) != std::string::npos) co_return outcome;
    // Only a clean end after at least 3 s resets the back-off. A clean close after 2 s is counted
    // like an error, so a server that accepts and closes at once is met with growing delays.
    if (outcome.ok() && whole_seconds_since(started) >= std::chrono::seconds(kStableConnection).count()) {
      retry_count = 0;
      co_await runtime::sleep_for(kMinimumReconnectDelay);
      continue;
    }
    ++retry_count;
    co_await runtime::sleep_for(attempt_retry_delay(retry_count));
  }
}

}  // namespace quorvel::stream
