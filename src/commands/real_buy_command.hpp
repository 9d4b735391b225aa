#pragma once

#include <memory>

#include "strategy/buy_trade_commands.hpp"

namespace quorvel::commands {

// The real buy as the automatic buy reaches it, through the buy engine's seam.
std::shared_ptr<strategy::RealBuyCommand> real_buy_command();

}  // namespace quorvel::commands
