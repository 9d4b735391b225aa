#pragma once

#include "config/trading_configuration.hpp"
#include "records/token_data.hpp"
#include "runtime/mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "strategy/buy_signal.hpp"

namespace quorvel::strategy {
class StrategyManager;
}

namespace quorvel::trading {

// Scores under it are never bought.
inline constexpr double kBuyScoreFloor = 20.0;

// The first stage of the buy decision: the automatic-trading switch, the
// score floor, the age of the token's data, then the active strategy's
// signal, answered unchanged. The configuration comes from the cache, else
// from the engine's copy; a missed engine lock refuses.
runtime::Task<runtime::Result<strategy::BuySignal>> meets_buy_criteria(const records::TokenData& token,
                                                    runtime::AsyncMutex<config::TradingConfiguration>& engine_config,
                                                    const strategy::StrategyManager& strategy_manager);

// The available SOL of the registered balance manager's snapshot.
runtime::Task<runtime::Result<double>> get_available_balance();

}  // namespace quorvel::trading
