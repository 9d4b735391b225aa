#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorvel::shell {

// Who is calling: the label the server assigned to the page's connection, and
// whether the page came from our own asset table.
struct Caller {
  std::string label;
  bool local = false;
};

// The plugin commands pages may call ("plugin:event|listen", ...), all of
// them only from the window "main" and only from local pages.
const std::vector<std::string_view>& granted_plugin_commands();

// Success when `command` is granted to `caller`; the refusal text otherwise.
runtime::Status check_plugin_permission(std::string_view command, const Caller& caller);

// The opener's address scope: "mailto:*", "tel:*", "http://*", "https://*".
runtime::Status check_opener_scope(std::string_view url);

// The shell plugin's open rule: ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
runtime::Status check_shell_open_target(std::string_view target);

// What may be handed to the system's opener: an http or https address with a
// host and no blanks or control characters.
runtime::Status check_external_url(std::string_view url);

// Wildcard match of a whole text: '*' any run of characters, '?' one.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace quorvel::shell
