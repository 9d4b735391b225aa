#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/ws_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "websocket/connection_state.hpp"
#include "websocket/stream_services.hpp"

namespace quorvel::websocket {

// Handles one message text to its end; its error is dropped by the caller.
using MessageHandler = std::function<runtime::Task<Status>(std::string text)>;

// The stream client, built once from the settings and owned by the reconnect task.
struct WebSocketClient {
  std::string websocket_url;
  MessageHandler handle_message;
  // Run once per call of run_websocket_connection, before its first attempt.
  std::function<runtime::Task<void>()> before_first_attempt;
  // Handshake and idle-read time limits, the largest message.
  net::WsClientOptions connection;
  WebSocketStateCell* state = &websocket_state();
};

// The application's client: each message goes to process_stream_message,
// and the known mints are preloaded from the database before connecting.
WebSocketClient make_websocket_client(std::string websocket_url, std::shared_ptr<const StreamServices> services);

}  // namespace quorvel::websocket
