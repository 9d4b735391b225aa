#pragma once

#include <filesystem>

#include "shell/plugin.hpp"

namespace quorvel::shell {

// Opens addresses with the system's opener after the scope check; reveals
// items only inside the data folder (by opening that folder).
Plugin opener_plugin(std::filesystem::path data_dir);

// Registered for order's sake; no page is granted its commands and nothing in
// the back end uses it.
Plugin clipboard_manager_plugin();

// Only "open" is granted: the target must pass the open rule, then goes to the
// system's opener as one argument.
Plugin shell_plugin();

// Registered for order's sake; no page is granted its commands.
Plugin notification_plugin();

}  // namespace quorvel::shell
