#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/task.hpp"
#include "trading/sell/sale_context.hpp"
#include "trading/sell/unrecorded_sales.hpp"

namespace quorvel::trading {

// A step being sold: its place in the list and the figures its record takes.
struct StepSale {
  std::string step_id;
  std::size_t number = 0;  // 1-based
  double sell_percentage = 0.0;
  double target_pct = 0.0;
  double price = 0.0;
  double sol_amount = 0.0;
  double profit_pct = 0.0;
};

// A real step sold whose record failed, kept by the engine beside its copy
// on the trade, which a failed store may lack.
struct KeptStep {
  StepSale step;
  nlohmann::json result;
  UnrecordedSale mark;
};

// How the take-profit steps left the tick.
enum class StepsOutcome {
  Continue,  // the tick goes on with the strategy exit and the trailing stop
  Ended,     // a step left the trade closed or gone, what a sold step left is not known yet, or a close holds it
};

// Sells, in list order, each pending step of a "partial_steps" trade whose
// target the profit has reached: recorded in simulation, through the swap
// API in real mode, then recorded by the pool. After each record the trade
// is read again: a later step is sized from what is left, and `trade` holds
// the latest read. No failure fails the tick; a step sold but not recorded,
// or not read back, ends it, so that the next tick starts from the row. A
// real step whose record failed is kept in `kept` until it is recorded.
runtime::Task<StepsOutcome> run_take_profit_steps(const SaleContext& sale, records::TradeRecord& trade, double price,
                                                  double profit_pct, std::optional<KeptStep>& kept);

// The step its engine kept, recorded from its sale without selling again;
// `kept` is emptied once it is. Whether there was one.
runtime::Task<bool> settle_kept_step(const SaleContext& sale, records::TradeRecord& trade,
                                     std::optional<KeptStep>& kept);

// A real step whose sale went through but was not recorded yet (its
// signature on the still-pending step): recorded from the stored result
// without selling again. Whether the trade had such a step; whether it is
// recorded now, only a new read of the trade tells.
runtime::Task<bool> settle_stored_step(const SaleContext& sale, records::TradeRecord& trade);

}  // namespace quorvel::trading
