/*
 * Keeps one websocket state for the process behind an async mutex; the read and the reset each
 * hold the lock for their whole step.
 */
#include "stream/connection_state.hpp"

namespace quorvel::stream {

WebSocketStateCell& websocket_state() {
  static WebSocketStateCell state;
  return state;
}

runtime::Task<bool> is_websocket_connected(WebSocketStateCell& state) {
  auto guard = co_await state.lock();
  co_return guard->is_connected;
}

runtime::Task<void> reset_websocket_state(WebSocketStateCell& state) {
  auto guard = co_await state.lock();
  if (!guard->is_connected) co_return;
  guard->is_connected = false;
  guard->last_connection_attempt.reset();
}

}  // namespace quorvel::stream
