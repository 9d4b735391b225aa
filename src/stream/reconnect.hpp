#pragma once

#include <functional>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/stream_client.hpp"

namespace quorvel::stream {

// The stream's task for the life of the process: while marked connected it
// looks again every 60 s; otherwise it runs run_websocket_connection. A
// DUPLICATE_CONNECTION error, or more than 10 failures in a row, end it for
// good with an error line; other failures wait 5 s times their count, at
// most 60 s. An empty stream address ends it at once with an error line.
// `run` stands for run_websocket_connection where a test needs other outcomes.
using ConnectionRunner = std::function<runtime::Task<runtime::Status>(const WebSocketClient&)>;
runtime::Task<void> run_websocket_with_reconnect(WebSocketClient client, ConnectionRunner run = {});

}  // namespace quorvel::stream
