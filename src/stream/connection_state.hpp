#pragma once

#include <optional>

#include "runtime/clock.hpp"
#include "runtime/mutex.hpp"
#include "runtime/task.hpp"

namespace quorvel::stream {

struct WebSocketState {
  // From a completed handshake until that connection's reading ends.
  bool is_connected = false;
  // When the last call of run_websocket_connection got past its connected check.
  std::optional<runtime::Clock::time_point> last_connection_attempt;
};

using WebSocketStateCell = runtime::AsyncMutex<WebSocketState>;

// The process's one WEBSOCKET_STATE, made on first use.
WebSocketStateCell& websocket_state();

runtime::Task<bool> is_websocket_connected(WebSocketStateCell& state = websocket_state());

// While connected: marks the state disconnected and forgets the last attempt;
// otherwise changes nothing. Run by the exit task.
runtime::Task<void> reset_websocket_state(WebSocketStateCell& state = websocket_state());

}  // namespace quorvel::stream
