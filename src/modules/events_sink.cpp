#include "modules/events_sink.hpp"

#include "utils/json/convert.hpp"

namespace quorvel::modules {

EventSink::EventSink(shell::AppHandle app)
    : send_([app = std::move(app)](std::string_view event, const shell::JsonText& payload) {
        return app.emit(event, payload);
      }) {}

Status EventSink::emit(std::string_view event, const nlohmann::json& payload) const {
  return send_(event, shell::JsonText{utils::json::to_text(payload)});
}

Status EventSink::emit(std::string_view event, const shell::JsonText& payload) const { return send_(event, payload); }

}  // namespace quorvel::modules
