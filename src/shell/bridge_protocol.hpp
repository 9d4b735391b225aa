#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/answer.hpp"

namespace quorvel::shell {

// {"id": 7, "cmd": "get_trades", "args": {...}} from a page. A frame that is
// no valid call has a `problem`; its id is null when none could be read.
struct CallFrame {
  nlohmann::json id;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  std::string problem;
};
CallFrame parse_call_frame(std::string_view text);

// {"id": 7, "ok": <result>} or {"id": 7, "err": "text"}
std::string answer_frame(const nlohmann::json& id, const Answer& answer);
// {"event": "trade-closed", "payload": <payload>}
std::string event_frame(std::string_view event, std::string_view payload_json);
// {"window": "splashscreen", "op": "close"}
std::string window_frame(std::string_view label, std::string_view op);

}  // namespace quorvel::shell
