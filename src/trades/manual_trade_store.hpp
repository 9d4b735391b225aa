#pragma once

#include <cstdint>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trades {

// Inserts a manual trade under the database's limits (held trades, pending
// ones included, and `max_trades_per_token`), its image copied to
// `token_image_url` when that has none. A real trade goes in as 'pending'
// before its swap, so that it holds its place and its id while the swap runs.
runtime::Task<runtime::Status> hold_manual_trade(const database::DatabasePool& pool, records::TradeRecord& trade,
                                        std::uint64_t max_trades_per_token);

// Opens the pending row of a real trade whose swap landed, with its
// execution figures and no limit check: the tokens are in the wallet. A
// write that keeps failing leaves the row unsettled with its signature.
runtime::Task<runtime::Status> keep_bought_trade(const database::DatabasePool& pool, records::TradeRecord& trade);

}  // namespace quorvel::trades
