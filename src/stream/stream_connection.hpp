#pragma once

#include <memory>
#include <string_view>

#include "net/ws_client.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/stream_client.hpp"

namespace quorvel::stream {

// The one frame the client sends besides pings and pongs.
inline constexpr std::string_view kSubscriptionMessage = R"({"method":"subscribe","params":["transactions"]})";

// The phrase of a close reason by which the service refuses a second connection.
inline constexpr std::string_view kDuplicateConnectionPhrase = "please keep only one websocket connection";
inline constexpr std::string_view kDuplicateConnection = "DUPLICATE_CONNECTION";

// The wait after the n-th failed attempt in a row: 5 s times n, at most 30 s.
runtime::Clock::duration attempt_retry_delay(unsigned retry_count);

// One connection from handshake to its end. Success: the stream ended or was
// closed without the duplicate phrase. Errors: "Invalid URL: ...",
// "Failed to connect to WebSocket: ..." (also a handshake time-out),
// "Failed to send subscription message: ...", "WebSocket message error: ..."
// (also the idle time-out), "DUPLICATE_CONNECTION: <reason>".
runtime::Task<runtime::Status> run_stream_attempt(const WebSocketClient& client);

// Pings with an empty payload 20 s, 40 s, ... after it starts, until a ping
// cannot be sent or the task is aborted.
runtime::Task<void> websocket_keepalive_loop(std::shared_ptr<net::WsConnection> connection);

// Success at once while connected; otherwise attempts without end, waiting
// between them, until an attempt ends with DUPLICATE_CONNECTION, which is
// returned. Calls are spaced at least 5 s apart.
runtime::Task<runtime::Status> run_websocket_connection(const WebSocketClient& client);

}  // namespace quorvel::stream
