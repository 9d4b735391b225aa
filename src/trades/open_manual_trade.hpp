#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "config/trading_configuration.hpp"
#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trades {

// Opens a trade the user asked for: simulated or real as the stored
// configuration says (whatever the front end sent), its id prefixed "sim-"
// or "real-". Before anything is reserved or bought the input is checked
// (status "open", amount and price finite and above 0), a stored trade of
// the same id refused and the open-trade and SOL-at-risk limits applied;
// then the amount and its estimated fees are locked in the balance service,
// the record completed, the token bought in real mode (the per-token limit
// checked first; the swap's spread check skipped, since the user picked the
// token), the trade stored and its fees recorded, and it is announced with
// its sell engine started. A failure after the lock releases it. Answers
// JSON null.
runtime::Task<runtime::Result<nlohmann::json>> open_manual_trade(records::TradeRecord trade);

// The trade router's real buy: the same open, real under the configuration
// the router read, with the swap's spread check run. Answers the swap API's
// answer.
runtime::Task<runtime::Result<nlohmann::json>> open_routed_real_trade(std::shared_ptr<database::DatabasePool> pool,
                                                             records::TradeRecord trade, config::TradingConfiguration config);

}  // namespace quorvel::trades
