#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::testing {

// One frame a hostile page may send the bridge, and its answer when the
// command "echo" answers its arguments.
struct HostileFrame {
  const char* name;
  std::string frame;
  std::optional<nlohmann::json> answer;  // none: the frame is not answered
};

// Not JSON, JSON of the wrong shape, deep nesting, ids of every JSON type,
// command names with NUL or of 100,000 characters.
inline std::vector<HostileFrame> hostile_frames() {
  using nlohmann::json;
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string nul_name("ec\0ho", 5);
  const std::string long_name(100'000, 'c');
  return {
      {"not json", "{\"id\": 1, \"cmd\": ", std::nullopt},
      {"a bare text", R"("echo")", std::nullopt},
      {"no command", R"({"id": 1})", json{{"id", 1}, {"err", "a call needs a command name"}}},
      {"a command that is no text", R"({"id": 1, "cmd": 5})", json{{"id", 1}, {"err", "a call needs a command name"}}},
      {"arguments that are no object", R"({"id": 1, "cmd": "echo", "args": [1]})",
       json{{"id", 1}, {"err", "the arguments of a call must be a JSON object"}}},
      {"id null", R"({"id": null, "cmd": "echo"})", std::nullopt},
      {"id true", R"({"id": true, "cmd": "echo"})", std::nullopt},
      {"id a fraction", R"({"id": 1.5, "cmd": "echo"})", std::nullopt},
      {"id an array", R"({"id": [1], "cmd": "echo"})", std::nullopt},
      {"id an object", R"({"id": {"a": 1}, "cmd": "echo"})", std::nullopt},
      {"id a negative integer", R"({"id": -7, "cmd": "echo"})", json{{"id", -7}, {"ok", json::object()}}},
      {"id the largest unsigned integer", R"({"id": 18446744073709551615, "cmd": "echo"})",
       json{{"id", 18446744073709551615u}, {"ok", json::object()}}},
      {"id a text", R"({"id": "x", "cmd": "echo"})", json{{"id", "x"}, {"ok", json::object()}}},
      {"deep nesting", R"({"id": 2, "cmd": "echo", "args": {"a": )" + deep + "}}",
       json{{"id", 2}, {"err", "a call must not nest 128 levels deep"}}},
      {"a command name with NUL", R"({"id": 3, "cmd": "ec\u0000ho"})",
       json{{"id", 3}, {"err", "Command " + nul_name + " not found"}}},
      {"a command name of 100,000 characters", R"({"id": 4, "cmd": ")" + long_name + R"("})",
       json{{"id", 4}, {"err", "Command " + long_name + " not found"}}},
  };
}

// Over the bridge's 16 MiB frame limit.
inline std::string oversized_frame() { return std::string(16 * 1024 * 1024 + 1, ' '); }

}  // namespace quorvel::testing
