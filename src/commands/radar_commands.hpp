#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// "initialize_anti_spam_cache" and "start_radar_live_updates", which the
// radar view calls in that order when it first loads (each answers its text
// as a JSON string, or its error text); "get_radar_system_status"; and
// "emit_radar_data" and "initialize_radar", which answer null.
void add_radar_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
