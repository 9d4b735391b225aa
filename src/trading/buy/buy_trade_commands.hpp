#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// The swaps the automatic buy makes: the real one through the swap API's
// Ultra calls and the simulated one priced from market data
// (trading/orders/real_trading_jupiter.hpp). A test puts a stand-in in their
// place; null gives them back.
namespace quorvel::trading {

class SimulationBuyCommand {
 public:
  virtual ~SimulationBuyCommand() = default;
  // A buy priced from market data that sends nothing to the chain: the
  // simulated answer, with "effective_price" and the execution figures.
  virtual runtime::Task<runtime::Result<nlohmann::json>> execute_simulation_buy(std::string mint, std::string symbol,
                                                                       std::string name, double amount_sol,
                                                                       double price) = 0;
};

class RealBuyCommand {
 public:
  virtual ~RealBuyCommand() = default;
  // A swap signed with the unlocked wallet's key, which the command takes
  // from the wallet cache itself: the swap API's execution result.
  virtual runtime::Task<runtime::Result<nlohmann::json>> execute_real_buy_trade(std::string mint, std::string symbol,
                                                                       std::string name, double amount_sol,
                                                                       double price, bool skip_spread_check) = 0;
};

// Null withdraws the stand-in.
void set_simulation_buy_command(std::shared_ptr<SimulationBuyCommand> command);
void set_real_buy_command(std::shared_ptr<RealBuyCommand> command);

// The simulated buy, or its stand-in's answer.
runtime::Task<runtime::Result<nlohmann::json>> buy_simulated(std::string mint, std::string symbol, std::string name,
                                                    double amount_sol, double price);
// The real buy, or its stand-in's answer.
runtime::Task<runtime::Result<nlohmann::json>> buy_real(std::string mint, std::string symbol, std::string name,
                                               double amount_sol, double price, bool skip_spread_check);

}  // namespace quorvel::trading
