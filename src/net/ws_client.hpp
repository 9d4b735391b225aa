#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::net {

// Where a WebSocket connection goes, read from a ws:// or wss:// URL.
struct WsEndpoint {
  bool tls = false;
  std::string host;  // without IPv6 brackets
  std::string port;  // the scheme's port when the URL names none
  std::string target;  // path and query, "/" at least
};

// Fails with "Invalid URL: " and the reason, never echoing the text itself.
runtime::Result<WsEndpoint> parse_ws_url(std::string_view url);

struct WsClientOptions {
  // Name lookup, TCP connect, TLS and the upgrade together; zero waits for ever.
  runtime::Clock::duration handshake_timeout = std::chrono::seconds(10);
  // A read fails when nothing at all (message, ping, pong) has come for this
  // long; zero waits for ever.
  runtime::Clock::duration idle_timeout = std::chrono::seconds(60);
  // A larger incoming message fails the read and closes the link.
  std::size_t max_message_bytes = 1024 * 1024;
  // PEM certificates trusted instead of the system store when not empty.
  std::string ca_pem;
  std::string user_agent = "Quorvel/2.0";
};

enum class WsMessageKind { Text, Binary, Close, End };

struct WsMessage {
  WsMessageKind kind = WsMessageKind::End;
  // The text or bytes of a message; the reason of a close (may be empty).
  std::string data;
};

// One client connection. Reading and sending may run in different tasks at
// the same time; sends are taken one at a time. The link is read ahead of
// the reader, a few dozen messages at most: while there is room, a ping from
// the server is answered at once with a pong of the same payload, and a full
// read-ahead leaves the socket unread. Links are read and written on a thread
// of their own, shared by every link.
class WsConnection {
 public:
  struct Impl;

  // TLS for wss: peer chain, host name and SNI checked. The error is the
  // client's own text (refused, time-out, bad status, certificate).
  static runtime::Task<runtime::Result<std::shared_ptr<WsConnection>>> connect(WsEndpoint endpoint, WsClientOptions options);

  explicit WsConnection(std::shared_ptr<Impl> impl);
  ~WsConnection();
  WsConnection(const WsConnection&) = delete;
  WsConnection& operator=(const WsConnection&) = delete;

  // The next message; a close frame or the end of the stream ends reading.
  runtime::Task<runtime::Result<WsMessage>> read();
  runtime::Task<runtime::Status> send_text(std::string text);
  runtime::Task<runtime::Status> send_ping(std::string payload);
  // Drops the link without a closing handshake: pending operations fail,
  // and no frame is sent after this call.
  void close();

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvel::net
