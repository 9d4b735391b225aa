/*
 * Sends each automatic buy either to an installed command object or, with none installed, to the
 * free function of the same name. The cells are read anew on every call, so a change takes effect
 * from the next buy.
 */
#include "trading/buy/buy_trade_commands.hpp"

#include <utility>

#include "trading/orders/real_trading_jupiter.hpp"
#include "utils/cells.hpp"

namespace quorvel::trading {
namespace {

// constinit has both cells initialised at compile time, so a setter can run during static
// initialisation without depending on its order.
constinit utils::SharedCell<std::shared_ptr<SimulationBuyCommand>> SIMULATION_BUY_COMMAND;
constinit utils::SharedCell<std::shared_ptr<RealBuyCommand>> REAL_BUY_COMMAND;

}  // namespace

void set_simulation_buy_command(std::shared_ptr<SimulationBuyCommand> command) {
  SIMULATION_BUY_COMMAND.set(std::move(command));
}

void set_real_buy_command(std::shared_ptr<RealBuyCommand> command) { REAL_BUY_COMMAND.set(std::move(command)); }

runtime::Task<runtime::Result<nlohmann::json>> buy_simulated(std::string mint, std::string symbol, std::string name,
                                                    double amount_sol, double price) {
  // A cell never set and one set to null both end up as null here. The local shared pointer keeps
  // the command alive until its buy has finished, even if it is replaced meanwhile.
  const std::shared_ptr<SimulationBuyCommand> command = SIMULATION_BUY_COMMAND.get().value_or(nullptr);
  if (!command) {
    co_return co_await execute_simulation_buy(std::move(mint), std::move(symbol), std::move(name), amount_sol, price);
  }
  co_return co_await command->execute_simulation_buy(std::move(mint), std::move(symbol), std::move(name), amount_sol,
                                                     price);
}

runtime::Task<runtime::Result<nlohmann::json>> buy_real(std::string mint, std::string symbol, std::string name,
                                               double amount_sol, double price, bool skip_spread_check) {
  const std::shared_ptr<RealBuyCommand> command = REAL_BUY_COMMAND.get().value_or(nullptr);
  if (!command) {
    // The spread flag is passed on unchanged on both paths; nothing here acts on it.
    co_return co_await execute_real_buy_trade(std::move(mint), std::move(symbol), std::move(name), amount_sol, price,
                                              skip_spread_check);
  }
  co_return co_await command->execute_real_buy_trade(std::move(mint), std::move(symbol), std::move(name), amount_sol,
                                                     price, skip_spread_check);
}

}  // namespace quorvel::trading
