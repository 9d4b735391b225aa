/*
 * Checks a creation message for reasons to reject its token, authorities first and extensions
 * second, and returns the console line for the first one found. An empty result means that no
 * check objected, which includes messages that are not objects or have no tokenExtensions.
 */
#include "stream/screening.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "stream/console_text.hpp"
#include "stream/stream_message.hpp"
#include "utils/log_text.hpp"

namespace quorvel::stream {

std::optional<std::string> security_rejection(const nlohmann::json& creation) {
  for (const char* authority : {"mintAuthority", "freezeAuthority"}) {
    if (is_set(creation, authority)) {
      // The authority's value comes from the message, so the whole line is made printable before
      // it is returned.
      return utils::printable(std::string("🚫 [SECURITY] Token REJECTED - ") + authority +
                              " is not None: " + diagnostic_form(creation[authority]));
    }
  }
  if (!creation.is_object()) return std::nullopt;
  const auto extensions = creation.find("tokenExtensions");
  if (extensions == creation.end()) return std::nullopt;
  // Sent as an array of names, or as an object keyed by name.
  const auto dangerous = [](const std::string& name) {
    return std::find(DANGEROUS_TOKEN_EXTENSIONS.begin(), DANGEROUS_TOKEN_EXTENSIONS.end(), name) !=
           DANGEROUS_TOKEN_EXTENSIONS.end();
  };
  const auto rejected = [](const std::string& name) {
    return "🚫 [SECURITY] Token REJECTED - dangerous extension detected: " + name;
  };
  if (extensions->is_object()) {
    // Only the keys count: an extension is rejected even if its value is null or false. Keys are
    // visited in sorted order, so with both transferHook and memoTransfer present, memoTransfer is
    // reported.
    for (const auto& extension : extensions->items()) {
      if (dangerous(extension.key())) return rejected(extension.key());
    }
    return std::nullopt;
  }
  if (!extensions->is_array()) return std::nullopt;
  for (const auto& extension : *extensions) {
    // Entries that are not strings are passed over, and the rest of the array is still checked.
    if (!extension.is_string()) continue;
    const auto& name = extension.get_ref<const std::string&>();
    if (dangerous(name)) return rejected(name);
  }
  return std::nullopt;
}

}  // namespace quorvel::stream
