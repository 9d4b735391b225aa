#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"

namespace quorvel::testing {

// One call as a page makes it, through the dispatcher: {"ok": value} or
// {"err": text}; {"err": "no answer"} when nothing came within 60 s. The
// command must be in the table.
nlohmann::json call_command(commands::Dispatcher& dispatcher, const std::string& command,
                            nlohmann::json args = nlohmann::json::object());

// The two answers call_command gives, to compare with.
inline nlohmann::json ok(nlohmann::json value) { return nlohmann::json{{"ok", std::move(value)}}; }
inline nlohmann::json err(const std::string& text) { return nlohmann::json{{"err", text}}; }

// The answer's JSON text exactly as it would be sent (key order kept).
std::string answer_text(commands::Dispatcher& dispatcher, const std::string& command,
                        nlohmann::json args = nlohmann::json::object());

}  // namespace quorvel::testing
