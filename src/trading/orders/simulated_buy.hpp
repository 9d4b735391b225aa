#pragma once

#include "records/token_data.hpp"
#include "records/trade_record.hpp"
#include "runtime/task.hpp"

namespace quorvel::trading {

// The fixed fees of a simulated automatic buy, in SOL: a 0.5 % platform fee
// and flat priority and network fees, whatever the fee settings say.
struct SimulationFeeEstimate {
  double platform_fee = 0.0;
  double priority_fee = 0.0;
  double network_fee = 0.0;
  double total = 0.0;
  double net_amount = 0.0;  // what buys tokens
};

// Prints the estimate.
SimulationFeeEstimate estimate_simulation_fees(double amount_sol);

// Asks for the simulated swap and writes its signature, raw answer, fee and,
// when it carries them, its token amount and price into `trade`. A failed
// simulation is logged and leaves a fallback trade ("SIM_FALLBACK_"): it
// never fails the buy. Both arguments are borrowed until the task ends.
runtime::Task<void> run_simulated_buy(records::TradeRecord& trade, const records::TokenData& token, double amount_sol);

}  // namespace quorvel::trading
