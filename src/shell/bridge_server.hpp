// The desktop shell: the window, the bridge between the page and the back end, the served assets.

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/result.hpp"

namespace quorvel::shell {

class AssetTable;
class Core;

struct ServerOptions {
  std::uint16_t port = 0;                           // 0: any free port
  std::size_t max_message_bytes = 16 * 1024 * 1024;  // one bridge frame
  std::size_t max_queued_bytes = 64 * 1024 * 1024;   // unsent frames of one page
  std::size_t max_pending_connections = 64;          // connections not yet upgraded to a page
  std::chrono::seconds request_time{10};             // for a request's first byte to its last
};

// The loopback server on 127.0.0.1: the asset table over HTTP and the bridge
// at /ipc over WebSocket, on a thread of its own. Every request must name our
// address as Host; a WebSocket upgrade must also carry our Origin and a token
// that the core knows, which decides the page's window label. Connections
// that have not become pages are few and short: over the cap one is closed at
// once, and a failing accept (descriptors run out) waits before it tries again.
class BridgeServer {
 public:
  static runtime::Result<std::unique_ptr<BridgeServer>> start(Core& core, const AssetTable& assets, ServerOptions options);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  std::uint16_t port() const;
  // Closes every connection and joins the server's thread.
  void stop();

 private:
  struct Impl;
  explicit BridgeServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::shell
