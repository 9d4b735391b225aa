#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::modules::commands {

// check_setup_needed, get_config_directory_path and setup_application.
void add_setup_commands(app::Dispatcher& dispatcher);

}  // namespace quorvel::modules::commands
