#pragma once

#include <string>

namespace quorvel::shell {

// A payload that is already JSON text (a record written with its own key order).
struct JsonText {
  std::string text;
};

}  // namespace quorvel::shell
