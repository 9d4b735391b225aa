#pragma once

#include "database/raw_transaction.hpp"
#include "records/token_data.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

// The record of the token of `tx`, a trade just stored, as
// calculate_token_data gives it, and the scam detection's log line. The
// token's running figures take the trade in when they hold every earlier
// one, no stored trade was deleted since they were read, the cached record
// is still the one they gave and no other call for the token runs beside
// this one; otherwise the record is calculated from the stored trades and
// the figures start again from them, unless calls overlapped.
// Fails, as calculate_token_data does, without a pool and when the token's
// metadata cannot be read or is missing; when the stored trades cannot be
// read only if the record is calculated from them: taken into the figures,
// the trade needs no read of them. A failed call drops the token's figures.
// The caller caches the record.
runtime::Task<Result<TokenData>> record_after_stored_trade(database::RawTransaction tx);

// The stream took the token's record out of the cache because its metadata
// changed: the record may be missing from the cache on the token's next
// trade without its figures being out of step with the stored trades.
void note_record_invalidated_for_metadata(const std::string& mint);

}  // namespace quorvel::cache
