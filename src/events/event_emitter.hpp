// The events pushed to the page, and the reads they are built from.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "shell/json_text.hpp"

namespace quorvel::events {

using shell::JsonText;

// What the back end needs of the shell to reach the front end: one event to
// every window and back-end listener. The application handle provides it.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual runtime::Status emit(std::string_view event, const nlohmann::json& payload) const = 0;
  virtual runtime::Status emit(std::string_view event, const JsonText& payload) const = 0;
};

// The emitter of the application handle, once the shell's setup hook has
// published it; null before.
std::shared_ptr<const EventEmitter> get_event_emitter();
// Publishes (or, with null, withdraws) the emitter that get_event_emitter gives.
void set_event_emitter(std::shared_ptr<const EventEmitter> emitter);

}  // namespace quorvel::events
