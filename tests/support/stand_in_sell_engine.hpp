#pragma once

#include "trading/sell/individual_sell_engine.hpp"

namespace quorvel::testing {

// A running task that ends on its stop signal or when its stop sender goes,
// as a sell engine does, for tests where only the registry matters.
trading::SellEngineHandle stand_in_sell_engine();

}  // namespace quorvel::testing
