#pragma once

#include <memory>

#include "trading/buy/buy_trade_commands.hpp"

namespace quorvel::commands {

// The real and the simulated buy as the automatic buy reaches them, through
// the buy engine's seams.
std::shared_ptr<strategy::RealBuyCommand> real_buy_command();
std::shared_ptr<strategy::SimulationBuyCommand> simulation_buy_command();

}  // namespace quorvel::commands
