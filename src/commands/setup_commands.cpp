#include "commands/setup_commands.hpp"

#include "commands/handler_frame.hpp"
#include "commands/setup.hpp"

namespace quorvel::commands {

void add_setup_commands(commands::Dispatcher& dispatcher) {
  dispatcher.add("check_setup_needed", blocking_command(check_setup_needed));
  dispatcher.add("get_config_directory_path", blocking_command(get_config_directory_path));
  dispatcher.add("setup_application", blocking_command(setup_application, arg<config::SetupConfig>("config")));
}

}  // namespace quorvel::commands
