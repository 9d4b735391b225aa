/*
 * Reads the call frames that a page sends and writes the answer, event and window frames that go
 * back as JSON text. Parsing stops at the first broken rule and reports it in the frame's problem
 * instead of throwing it. The writers splice finished JSON in as it stands and quote only plain
 * text.
 */
#include "shell/bridge_protocol.hpp"

#include "utils/json/shallow_parse.hpp"

namespace quorvel::shell {
namespace {

std::string json_string(std::string_view text) {
  // Invalid UTF-8 is replaced, as dump would throw on it by default.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CallFrame parse_call_frame(std::string_view text) {
  CallFrame call;
  utils::json::ShallowValue parsed = utils::json::parse_shallow(text);
  nlohmann::json& frame = parsed.value;
  if (frame.is_discarded() || !frame.is_object()) {
    call.problem = "a call must be a JSON object";
    return call;
  }
  auto id = frame.find("id");
  if (id == frame.end() || !(id->is_number_integer() || id->is_string())) {
    call.problem = "a call needs an id (a number or a text)";
    return call;
  }
  // Stored before the remaining checks, so that a refusal for depth, command or arguments can
  // still name its call.
  call.id = *id;
  // Handlers walk their arguments recursively; a page's frame never nests this deep.
  if (parsed.too_deep) {
    call.problem = "a call must not nest " + std::to_string(utils::json::kNestingLimit) + " levels deep";
    return call;
  }
  auto cmd = frame.find("cmd");
  if (cmd == frame.end() || !cmd->is_string()) {
    call.problem = "a call needs a command name";
    return call;
  }
  call.cmd = cmd->get<std::string>();
  auto args = frame.find("args");
  // Missing or null arguments leave the default empty object in place, so handlers get an object
  // either way.
  if (args != frame.end() && !args->is_null()) {
    if (!args->is_object()) {
      call.problem = "the arguments of a call must be a JSON object";
      return call;
    }
    call.args = std::move(*args);
  }
  return call;
}

std::string answer_frame(const nlohmann::json& id, const Answer& answer) {
  std::string frame = "{\"id\":" + id.dump();
  if (answer.ok()) {
    // A result is already JSON and goes in unquoted; an error is plain text and must be quoted.
    frame += ",\"ok\":" + answer.text() + "}";
  } else {
    frame += ",\"err\":" + json_string(answer.text()) + "}";
  }
  return frame;
}

std::string event_frame(std::string_view event, std::string_view payload_json) {
  return "{\"event\":" + json_string(event) + ",\"payload\":" + std::string(payload_json) + "}";
}

std::string window_frame(std::string_view label, std::string_view op) {
  return "{\"window\":" + json_string(label) + ",\"op\":" + json_string(op) + "}";
}

}  // namespace quorvel::shell
