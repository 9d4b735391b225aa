#pragma once

#include "events/event_emitter.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::events {

// The shell's application-wide emit behind the back end's emitter interface:
// every page and every back-end listener of the event hears it.
class AppHandleEmitter final : public EventEmitter {
 public:
  explicit AppHandleEmitter(shell::AppHandle app) : app_(std::move(app)) {}

  // Writes the value as compact JSON text: keys in ascending byte order, the
  // shortest number forms, a number that is not finite as null.
  runtime::Status emit(std::string_view event, const nlohmann::json& payload) const override;
  runtime::Status emit(std::string_view event, const JsonText& payload) const override;

 private:
  shell::AppHandle app_;
};

}  // namespace quorvel::events
