#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvel::config {

// The settings that are exported "to the environment" (RPC URLs and the like)
// live here instead: the process environment is never changed once threads
// run. A name looked up here that was never set or removed falls through to
// the environment the process was started with.
class EnvStore {
 public:
  // Fails, storing nothing, for an empty name, a name holding "=" or NUL, or a
  // value holding NUL (what the platform would refuse).
  static runtime::Status set(std::string_view name, std::string_view value);
  // The same refusals, without storing.
  static runtime::Status check(std::string_view name, std::string_view value);
  // Hides the name, also from the start environment.
  static void remove(std::string_view name);
  static std::optional<std::string> get(std::string_view name);
};

}  // namespace quorvel::config
