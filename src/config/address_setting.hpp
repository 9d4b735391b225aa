#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace quorvel::config {

// A setting of kEnvironmentSettings as EnvStore holds it, trimmed;
// `fallback` when it is blank.
std::string text_setting(std::string_view name, std::string_view fallback);

// text_setting for an address: without a trailing "/", since paths are
// appended to it.
std::string address_setting(std::string_view name, std::string_view fallback);

// A setting by the same rule, for readers that start before settings.conf is
// copied into EnvStore: the file's value when not blank, else EnvStore's
// (trimmed); none when both are blank.
std::optional<std::string> setting_from(const ConfigMap& file, std::string_view name);

}  // namespace quorvel::config
