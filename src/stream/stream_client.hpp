#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/ws_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/connection_state.hpp"
#include "stream/stream_lanes.hpp"
#include "stream/stream_services.hpp"

namespace quorvel::stream {

// Screens one message text in arrival order; its error is dropped by the
// caller, its lane work handed to the lane of its mint.
using MessageHandler = std::function<runtime::Task<ScreenedMessage>(std::string text)>;

// The stream client, built once from the settings and owned by the reconnect task.
struct WebSocketClient {
  std::string websocket_url;
  MessageHandler handle_message;
  // Run once per call of run_websocket_connection, before its first attempt.
  std::function<runtime::Task<void>()> before_first_attempt;
  // Handshake and idle-read time limits, the largest message.
  net::WsClientOptions connection;
  WebSocketStateCell* state = &websocket_state();
  // Lanes of each connection; one runs every message in arrival order.
  std::size_t lanes = default_lane_count();
};

// The application's client: each message goes to screen_stream_message,
// and the known mints are preloaded from the database before connecting.
WebSocketClient make_websocket_client(std::string websocket_url, std::shared_ptr<const StreamServices> services);

}  // namespace quorvel::stream
