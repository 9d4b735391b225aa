#pragma once

#include "app/dispatcher.hpp"

// The trade commands of the open-trades list: opening a trade by hand and
// closing one by its id.
namespace quorvel::modules::commands {

void add_manual_trade_commands(app::Dispatcher& dispatcher);

}  // namespace quorvel::modules::commands
