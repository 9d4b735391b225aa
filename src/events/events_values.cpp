/*
 * Turns a payload object into JSON text and returns the Status the emitter gives for it.
 */
#include "events/events_values.hpp"

#include "utils/json/convert.hpp"

namespace quorvel::events {

runtime::Status emit_payload(const EventEmitter& events, std::string_view event, const nlohmann::json& payload) {
  return events.emit(event, JsonText{utils::json::to_text(payload)});
}

}  // namespace quorvel::events
