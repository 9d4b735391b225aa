#pragma once

#include "runtime/task.hpp"
#include "strategy/individual_sell_engine.hpp"
#include "strategy/sale_context.hpp"

namespace quorvel::strategy {

// The end of a tick that sold nothing: the trade's price goes to the trading
// cache and the database, and the trade as stored to the front end.
// Failures are logged only.
runtime::Task<void> write_back_price(const SaleContext& sale, const EvaluatedPosition& position);

}  // namespace quorvel::strategy
