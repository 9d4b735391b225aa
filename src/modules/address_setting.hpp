#pragma once

#include <string>
#include <string_view>

namespace quorvel::modules {

// An address setting (one of kEnvironmentSettings) as EnvStore holds it,
// trimmed; `fallback` when it is blank. Without a trailing "/", since paths
// are appended to it.
std::string address_setting(std::string_view name, std::string_view fallback);

}  // namespace quorvel::modules
