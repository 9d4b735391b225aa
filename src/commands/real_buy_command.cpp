/*
 * Adapts the free function that performs the real buy to the interface through which the buy
 * engine calls it.
 */
#include "commands/real_buy_command.hpp"

#include <utility>

#include "commands/real_trading_jupiter.hpp"

namespace quorvel::commands {
namespace {

// Holds no state: each call only forwards its arguments, unchanged.
class UltraRealBuyCommand final : public strategy::RealBuyCommand {
 public:
  runtime::Task<Result<nlohmann::json>> execute_real_buy_trade(std::string mint, std::string symbol, std::string name,
                                                               double amount_sol, double price,
                                                               bool skip_spread_check) override {
    // The commands:: qualifier is needed. Without it the name would resolve to this member
    // function, which would then call itself without end.
    return commands::execute_real_buy_trade(std::move(mint), std::move(symbol), std::move(name), amount_sol, price,
                                            skip_spread_check);
  }
};

}  // namespace

std::shared_ptr<strategy::RealBuyCommand> real_buy_command() { return std::make_shared<UltraRealBuyCommand>(); }

}  // namespace quorvel::commands
