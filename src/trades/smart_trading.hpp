#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// A buy or sell by hand that follows the stored trading mode, so the front
// end need not know it.
namespace quorvel::trades {

struct SmartTradeRequest {
  std::string mint;
  std::string symbol;
  std::string name;
  double amount_sol = 0.0;     // spent on a buy; only logged on a sell
  double current_price = 0.0;  // SOL per token: the simulated buy or sell price
  std::string action;          // "buy" or "sell", exactly
  // A non-null privateKey came with the call: refused, since keys come only
  // from the unlocked wallet.
  bool private_key_sent = false;
};

// In simulation mode a "buy" opens a manual trade at the current price and a
// "sell" closes the mint's open trades; in real mode, with the wallet
// unlocked, a "buy" opens a real manual trade through the real buy with its
// spread check (answering the swap's answer) and a "sell" closes the mint's
// open trades, each after selling what it holds. Errors of those operations
// are answered unchanged.
runtime::Task<runtime::Result<nlohmann::json>> execute_trade_smart(SmartTradeRequest request);

}  // namespace quorvel::trades
