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
runtime::Task<runtime::Result<records::TokenData>> record_after_stored_trade(database::RawTransaction tx);

// Called just before the stream takes the token's record out of the cache
// because the developer's trade `signature`, stored, changed its metadata:
// if the cache holds the record the figures gave, that trade's road may take
// it into them though the record is then missing. Any other absence of the
// record, or another road, still reads the stored trades.
void keep_figures_through_invalidation(const std::string& mint, std::string signature);

}  // namespace quorvel::cache
