#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/test_certificate.hpp"
#include "runtime/result.hpp"

namespace quorvel::fakes {

// One thing the fake stream does on a connection, after a pause.
struct StreamStep {
  enum class Kind { Text, Binary, Ping, Close, Drop };
  Kind kind = Kind::Text;
  std::string data;  // the text, the bytes, the ping payload or the close reason
  std::chrono::milliseconds after{0};
  std::uint16_t close_code = 1000;  // of a close; the service refuses a second connection with 1008

  static StreamStep text(std::string text, std::chrono::milliseconds after = {});
  static StreamStep binary(std::string bytes, std::chrono::milliseconds after = {});
  static StreamStep ping(std::string payload, std::chrono::milliseconds after = {});
  // A close frame with this reason.
  static StreamStep close(std::string reason, std::chrono::milliseconds after = {}, std::uint16_t code = 1000);
  // The TCP connection ends without a close frame.
  static StreamStep drop(std::chrono::milliseconds after = {});
};

// What one connection gets. After its steps the connection stays open and
// silent until the client goes or a step is sent to it.
struct StreamScript {
  // Answer the upgrade with 403 Forbidden.
  bool refuse_upgrade = false;
  // Accept the TCP connection and never answer the upgrade.
  bool stall_handshake = false;
  // Stop reading after this many messages from the client: its pings then
  // go unanswered, as on a half-open link.
  std::optional<std::size_t> read_limit;
  std::vector<StreamStep> steps;
};

// A JSONL script, one step a line: {"message": <object, sent compact, or
// text, sent as is>}, {"binary": "..."}, {"ping": "..."}, {"close": "reason"}
// (with an optional "code", 1000 unless given) or {"drop": true}, each with an
// optional "after_ms" pause. Blank lines are skipped.
runtime::Result<StreamScript> parse_stream_script(std::string_view jsonl);
runtime::Result<StreamScript> load_stream_script(const std::filesystem::path& path);

// The stream messages of a script file, in order: its text steps that parse
// as JSON and have a kind ("action", "txType" or "event"), with that kind.
struct ScriptMessage {
  nlohmann::json message;
  std::string kind;
};
runtime::Result<std::vector<ScriptMessage>> load_stream_messages(const std::filesystem::path& path);

// What the client sent on one connection.
struct ConnectionRecord {
  std::vector<std::string> texts;  // text messages (the subscription)
  std::vector<std::string> pings;  // payloads of the client's pings
  std::vector<std::string> pongs;  // payloads of the client's pongs
  std::size_t steps_sent = 0;      // steps written so far
};

struct TokenStreamOptions {
  // Serve wss with this certificate instead of ws.
  std::optional<TestCertificate> tls;
  // Play steps back to back, ignoring their pauses.
  bool ignore_timing = false;
  // Play steps at this steady rate instead of after their pauses (benchmarks).
  std::optional<double> steps_per_second;
};

// A loopback token stream service for tests: listens on 127.0.0.1 on a free
// port with a thread of its own, plays a script on every connection and
// records what the client sends. Members may be called from any thread.
class FakeTokenStream {
 public:
  FakeTokenStream();
  explicit FakeTokenStream(TokenStreamOptions options);
  ~FakeTokenStream();
  FakeTokenStream(const FakeTokenStream&) = delete;
  FakeTokenStream& operator=(const FakeTokenStream&) = delete;

  std::uint16_t port() const;
  // "ws://127.0.0.1:PORT/" (wss with TLS).
  std::string url() const;

  // The script of every connection that finds no queued one.
  void set_script(StreamScript script);
  // The script of the next connection without one; queued scripts go in order.
  void queue_script(StreamScript script);
  // Appends a step to an open connection (counted from 1).
  void send(std::size_t connection, StreamStep step);

  std::size_t connection_count() const;
  ConnectionRecord record(std::size_t connection) const;
  // True once `ready` holds for the records (connection 1 first), false after `timeout`.
  bool wait_until(const std::function<bool(const std::vector<ConnectionRecord>&)>& ready,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::fakes
