#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// check_setup_needed, get_config_directory_path and setup_application.
void add_setup_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
