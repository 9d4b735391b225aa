#pragma once

#include "app/dispatcher.hpp"

namespace quorvel::app {

// Every command group the program has: the dispatcher's own inline commands,
// then each handler group as it is built.
void register_commands(Dispatcher& dispatcher);

}  // namespace quorvel::app
