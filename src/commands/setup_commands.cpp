#include "commands/setup_commands.hpp"

#include "commands/handler_frame.hpp"
#include "commands/setup.hpp"

namespace quorvel::modules::commands {

void add_setup_commands(app::Dispatcher& dispatcher) {
  dispatcher.add("check_setup_needed", app::blocking_command(check_setup_needed));
  dispatcher.add("get_config_directory_path", app::blocking_command(get_config_directory_path));
  dispatcher.add("setup_application", app::blocking_command(setup_application, app::arg<SetupConfig>("config")));
}

}  // namespace quorvel::modules::commands
