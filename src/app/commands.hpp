#pragma once

#include <memory>

#include "commands/dispatcher.hpp"

namespace quorvel::backtesting {
struct OptimizerState;
}

namespace quorvel::app {

// Every command group the program has: the dispatcher's own inline commands,
// then each handler group as it is built.
void register_commands(commands::Dispatcher& dispatcher, std::shared_ptr<backtesting::OptimizerState> optimizer);

}  // namespace quorvel::app
