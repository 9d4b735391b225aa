#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// The start-up, maintenance and assistant commands: init_app, the loading
// and cleanup status, database statistics and folder, token upkeep, the AI
// and Telegram settings, the AI key test and open_url.
void add_startup_maintenance_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
