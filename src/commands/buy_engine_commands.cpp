/*
 * Adapts the buy commands to the interfaces through which the buy engine calls them. Two classes
 * without fields forward their arguments to the free functions in namespace commands and hand back
 * the task those return, and two factories give the classes out as interface pointers.
 */
#include "commands/buy_engine_commands.hpp"

#include <utility>

#include "trading/orders/real_trading_jupiter.hpp"

namespace quorvel::commands {
namespace {

class UltraRealBuyCommand final : public strategy::RealBuyCommand {
 public:
  runtime::Task<Result<nlohmann::json>> execute_real_buy_trade(std::string mint, std::string symbol, std::string name,
                                                               double amount_sol, double price,
                                                               bool skip_spread_check) override {
    // The qualifier is needed: the plain name would find this member function first, and it would
    // call itself without end.
    return commands::execute_real_buy_trade(std::move(mint), std::move(symbol), std::move(name), amount_sol, price,
                                            skip_spread_check);
  }
};

class QuotedSimulationBuyCommand final : public strategy::SimulationBuyCommand {
 public:
  runtime::Task<Result<nlohmann::json>> execute_simulation_buy(std::string mint, std::string symbol, std::string name,
                                                               double amount_sol, double price) override {
    // Qualified for the same reason as the real buy; this interface carries no spread check flag.
    return commands::execute_simulation_buy(std::move(mint), std::move(symbol), std::move(name), amount_sol, price);
  }
};

}  // namespace

// Makes a new object on each call; without fields, one instance is as good as another.
std::shared_ptr<strategy::RealBuyCommand> real_buy_command() { return std::make_shared<UltraRealBuyCommand>(); }

std::shared_ptr<strategy::SimulationBuyCommand> simulation_buy_command() {
  return std::make_shared<QuotedSimulationBuyCommand>();
}

}  // namespace quorvel::commands
