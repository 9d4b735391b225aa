/*
 * Looks up text settings and treats a blank value like a missing one, so that an empty line in the
 * configuration does not hide the fallback.
 */
#include "config/address_setting.hpp"

#include <optional>

#include "config/env_store.hpp"
#include "utils/text.hpp"

namespace quorvel::config {

std::string text_setting(std::string_view name, std::string_view fallback) {
  const std::optional<std::string> configured = EnvStore::get(name);
  // The trimmed view points into `configured`, so it is copied into a new string before that goes
  // away.
  const std::string_view value = configured ? utils::trim(*configured) : std::string_view{};
  return std::string(value.empty() ? fallback : value);
}

std::string address_setting(std::string_view name, std::string_view fallback) {
  // The slashes are stripped after the fallback is chosen, so it loses them too: "host/api//"
  // becomes "host/api".
  std::string base = text_setting(name, fallback);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

std::optional<std::string> setting_from(const ConfigMap& file, std::string_view name) {
  if (const auto found = file.find(std::string(name)); found != file.end()) {
    const std::string_view value = utils::trim(found->second);
    if (!value.empty()) return std::string(value);
  }
  const std::optional<std::string> stored = EnvStore::get(name);
  if (!stored) return std::nullopt;
  const std::string_view value = utils::trim(*stored);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace quorvel::config
