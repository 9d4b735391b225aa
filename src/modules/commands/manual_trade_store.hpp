#pragma once

#include <cstdint>

#include "modules/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::modules::commands {

// Stores a completed manual trade under the database's limits (open trades,
// `max_trades_per_token`), its image copied to `token_image_url` when that
// has none. A refusal is the command's error, except after a real swap
// (`bought`): the tokens are in the wallet then, so the trade is stored
// without the limits and a warning names the one it passes.
runtime::Task<Status> store_manual_trade(const database::DatabasePool& pool, TradeRecord& trade, bool bought,
                                         std::uint64_t max_trades_per_token);

}  // namespace quorvel::modules::commands
