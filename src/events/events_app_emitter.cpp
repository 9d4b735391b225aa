/*
 * Passes events on to the application handle, turning a JSON value into text first and forwarding
 * ready-made text as it is.
 */
#include "events/events_app_emitter.hpp"

#include "utils/json/convert.hpp"

namespace quorvel::events {

runtime::Status AppHandleEmitter::emit(std::string_view event, const nlohmann::json& payload) const {
  return app_.emit(event, shell::JsonText{utils::json::to_text(payload)});
}

runtime::Status AppHandleEmitter::emit(std::string_view event, const JsonText& payload) const {
  return app_.emit(event, payload);
}

}  // namespace quorvel::events
