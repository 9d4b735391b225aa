/*
 * Keeps the token stream running by calling the connection runner again and again, with a wait
 * chosen by how the last call ended. The client is taken by value and lives in this coroutine, so
 * the reference given to the runner stays valid throughout.
 */
#include "stream/reconnect.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "log/log.hpp"
#include "runtime/time.hpp"
#include "stream/stream_connection.hpp"
#include "utils/log_text.hpp"

namespace quorvel::stream {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::app"};

using namespace std::chrono_literals;

constexpr std::uint64_t kMaxFailuresInARow = 10;
constexpr auto kConnectedRecheck = 60s;
constexpr auto kAfterSuccess = 1s;

}  // namespace

runtime::Task<void> run_websocket_with_reconnect(WebSocketClient client, ConnectionRunner run) {
  if (!run) run = run_websocket_connection;
  if (client.websocket_url.empty()) {
    kLog.error("❌ [WEBSOCKET] WEBSOCKET_URL is empty: set the token stream's address in settings.conf; "
               "the stream stays disconnected");
    co_return;
  }
  std::uint64_t failures = 0;
  for (;;) {
    const bool connected = co_await is_websocket_connected(*client.state);
    // The connected flag is shared state, so a connection opened elsewhere also keeps this loop
    // from starting a second one.
    if (connected) {
      co_await runtime::sleep_for(kConnectedRecheck);
      continue;
    }
    runtime::Status outcome = co_await run(client);
    if (outcome.ok()) {
      failures = 0;
      co_await runtime::sleep_for(kAfterSuccess);
      continue;
    }
    // Matched as a substring, because the error carries the marker followed by the close frame's
    // text.
    if (outcome.error().find(kDuplicateConnection) != std::string::npos) {
      kLog.error("❌ [WEBSOCKET] Token stream stopped for good: {}", utils::printable(outcome.error()));
      co_return;
    }
    ++failures;
    // Ten failures in a row are still retried; the eleventh ends the task.
    if (failures > kMaxFailuresInARow) {
      kLog.error("❌ [WEBSOCKET] Token stream stopped for good after {} failed connections in a row: {}", failures,
                 utils::printable(outcome.error()));
      co_return;
    }
    // The first failure waits 5 s and the tenth 50 s, so the 60 s cap takes effect only if the
    // failure limit is raised.
    co_await runtime::sleep_for(std::min<runtime::Clock::duration>(5s * static_cast<std::int64_t>(failures), 60s));
  }
}

}  // namespace quorvel::stream
