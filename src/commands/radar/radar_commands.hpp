#pragma once

#include "app/dispatcher.hpp"

namespace quorvel::commands::radar {

// "initialize_anti_spam_cache" and "start_radar_live_updates", which the
// radar view calls in that order when it first loads. Each answers its text
// as a JSON string, or its error text.
void add_radar_commands(app::Dispatcher& dispatcher);

}  // namespace quorvel::commands::radar
