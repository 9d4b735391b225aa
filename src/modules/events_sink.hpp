#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::modules {

// Where the emitters of front-end events send: the shell's application-wide
// emit, or a recorder in tests. Made from the application handle without
// ceremony, so callers pass the handle itself.
class EventSink {
 public:
  using Send = std::function<Status(std::string_view event, const shell::JsonText& payload)>;

  EventSink(shell::AppHandle app);  // implicit on purpose
  explicit EventSink(Send send) : send_(std::move(send)) {}

  // Writes the value's JSON text (keys in ascending byte order, a number that
  // is not finite as null) and sends it.
  Status emit(std::string_view event, const nlohmann::json& payload) const;
  // Sends text that is already JSON, such as a record in its own key order.
  Status emit(std::string_view event, const shell::JsonText& payload) const;

 private:
  Send send_;
};

}  // namespace quorvel::modules
