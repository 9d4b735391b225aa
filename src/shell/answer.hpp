#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

namespace quorvel::shell {

// What a command sends back: its result as JSON text, or an error text.
// Records may answer with their own pre-serialised text to keep key order.
class Answer {
 public:
  Answer(const nlohmann::json& value)  // NOLINT: implicit, so handlers return JSON values directly
      : ok_(true), text_(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {}
  Answer(runtime::Error error) : ok_(false), text_(std::move(error.message)) {}    // NOLINT

  static Answer raw(std::string json_text) { return Answer(true, std::move(json_text)); }
  static Answer failure(std::string text) { return Answer(false, std::move(text)); }

  bool ok() const { return ok_; }
  // The JSON text of a success, or the error text of a failure.
  const std::string& text() const { return text_; }

 private:
  Answer(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_;
  std::string text_;
};

}  // namespace quorvel::shell
