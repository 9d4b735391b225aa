#include "strategy/degen_strategy.hpp"

namespace quorvel::strategy {

// Every token that reached the strategy has passed the global buy filters,
// and that is all degen asks.
runtime::Task<runtime::Result<bool>> DegenStrategy::should_buy(const records::TokenData&, const database::DatabasePool*) const {
  co_return true;
}

// Degen has no exit of its own: its trades end by the global exits it does not
// ignore, or by hand.
runtime::Task<runtime::Result<SellSignal>> DegenStrategy::should_sell(const records::TokenData&, const PositionState&) const {
  co_return SellSignal{};
}

}  // namespace quorvel::strategy
