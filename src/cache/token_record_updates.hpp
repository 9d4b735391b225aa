#pragma once

#include "cache/token_data.hpp"
#include "database/raw_transaction.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

// The record of the token of `tx`, a trade just stored, as
// calculate_token_data gives it (errors and the scam detection's log line
// included). The token's running figures take the trade in when they hold
// every earlier one, no stored trade was deleted since they were read and
// the cached record is still the one they gave; otherwise the record is
// calculated from the stored trades and the figures start again from them.
// The caller caches the record.
runtime::Task<Result<TokenData>> record_after_stored_trade(database::RawTransaction tx);

}  // namespace quorvel::cache
