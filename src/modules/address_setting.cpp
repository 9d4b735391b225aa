#include "modules/address_setting.hpp"

#include <optional>

#include "modules/env_store.hpp"
#include "utils/text.hpp"

namespace quorvel::modules {

std::string address_setting(std::string_view name, std::string_view fallback) {
  const std::optional<std::string> configured = EnvStore::get(name);
  std::string_view base = configured ? utils::trim(*configured) : std::string_view{};
  if (base.empty()) base = fallback;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

}  // namespace quorvel::modules
