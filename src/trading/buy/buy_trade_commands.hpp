#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// What the automatic buy needs of the real trading commands, which need the
// buy engine's cooldowns in turn. Each command registers itself once it
// exists; until then a call fails with kRealTradingUnavailable.
namespace quorvel::strategy {

inline constexpr const char* kRealTradingUnavailable = "Real trading commands not available";

class SimulationBuyCommand {
 public:
  virtual ~SimulationBuyCommand() = default;
  // A buy priced from market data that sends nothing to the chain: the
  // simulated answer, with "effective_price" and the execution figures.
  virtual runtime::Task<Result<nlohmann::json>> execute_simulation_buy(std::string mint, std::string symbol,
                                                                       std::string name, double amount_sol,
                                                                       double price) = 0;
};

class RealBuyCommand {
 public:
  virtual ~RealBuyCommand() = default;
  // A swap signed with the unlocked wallet's key, which the command takes
  // from the wallet cache itself: the swap API's execution result.
  virtual runtime::Task<Result<nlohmann::json>> execute_real_buy_trade(std::string mint, std::string symbol,
                                                                       std::string name, double amount_sol,
                                                                       double price, bool skip_spread_check) = 0;
};

// Null withdraws the command.
void set_simulation_buy_command(std::shared_ptr<SimulationBuyCommand> command);
void set_real_buy_command(std::shared_ptr<RealBuyCommand> command);

runtime::Task<Result<nlohmann::json>> execute_simulation_buy(std::string mint, std::string symbol, std::string name,
                                                             double amount_sol, double price);
runtime::Task<Result<nlohmann::json>> execute_real_buy_trade(std::string mint, std::string symbol, std::string name,
                                                             double amount_sol, double price, bool skip_spread_check);

}  // namespace quorvel::strategy
