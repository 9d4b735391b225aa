#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/trading_config.hpp"
#include "records/token_data.hpp"
#include "records/trade_record.hpp"
#include "records/trade_step.hpp"

namespace quorvel::trading {

// What an automatic buy decided before it executes.
struct BoughtTradeTerms {
  std::string id;  // "trade_" and the time in ms
  std::int64_t opened_at_ms = 0;
  double amount_sol = 0.0;
  std::string mode;  // the trading mode as configured
  std::string strategy;
  std::string take_profit_mode;  // "disabled" or the global mode
  double estimated_fees_sol = 0.0;
  double estimated_token_amount = 0.0;
  std::optional<std::string> buy_snapshot;
};

// `base_sol` / `price` in decimals, to 9 places (halves to even); 0 when the
// price is not above 0 or either figure is not finite.
double estimate_token_amount(double base_sol, double price);

// The open trade as assembled before the execution, without steps.
records::TradeRecord assemble_bought_trade(const records::TokenData& token, const BoughtTradeTerms& terms);

// One pending step per configured step, in order: "<id>-step-<i>".
std::vector<records::TradeStep> take_profit_trade_steps(const std::string& trade_id,
                                                        const std::vector<config::TakeProfitStep>& configured);

}  // namespace quorvel::trading
