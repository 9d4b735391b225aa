#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::testing {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  std::optional<std::string> header(const std::string& name) const;
};

// One GET (or other method) on 127.0.0.1:port with the given Host header.
HttpAnswer http_request(std::uint16_t port, const std::string& target, const std::string& host = "",
                        const std::string& method = "GET");

struct Handshake {
  std::string token;
  std::string origin;  // empty: the server's own
  std::string host;    // empty: the server's own
  std::string path = "/ipc";
  bool send_origin = true;
  bool send_token = true;
};

// A page's connection to the bridge, as a browser would open it.
class BridgeClient {
 public:
  // Connects and upgrades; on refusal `refused_status` holds the HTTP status.
  static std::unique_ptr<BridgeClient> connect(std::uint16_t port, const Handshake& handshake,
                                               int* refused_status = nullptr);
  ~BridgeClient();

  void send_text(const std::string& text);
  // The next frame, or none when nothing comes within `wait` (which also ends
  // the connection).
  std::optional<nlohmann::json> receive(std::chrono::milliseconds wait = std::chrono::seconds(10));
  std::optional<std::string> receive_text(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Sends a call and waits for the answer with its id, keeping other frames.
  nlohmann::json call(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // Frames that arrived while waiting for an answer.
  std::vector<nlohmann::json> take_other_frames();
  void close();

 private:
  struct Impl;
  explicit BridgeClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::int64_t next_id_ = 1;
  std::vector<nlohmann::json> others_;
};

}  // namespace quorvel::testing
