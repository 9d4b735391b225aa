#pragma once

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "trading/buy/global_buy_engine.hpp"

namespace quorvel::trading {

// The tail of an automatic buy once it executed: `working` is stored (one
// open trade per mint), the wallet balance refreshed in real mode, the
// front end told of `assembled`, the balance manager updated, the sell
// engine started and registered, and the stored trade announced again.
// Fails only when the store refuses or the engine does not start. Both
// inputs are borrowed until the task ends.
runtime::Task<runtime::Status> open_bought_trade(const BuyInputs& inputs, const records::TradeRecord& assembled,
                                        const records::TradeRecord& working);

// The store of open_bought_trade alone: the id, or the store's refusal.
runtime::Task<runtime::Result<std::string>> store_trade_within_limits(const BuyInputs& inputs,
                                                            const records::TradeRecord& trade);

// Removes a pending trade whose swap did not happen: nothing was spent, so
// it must not hold the mint's place. A failure is only logged.
runtime::Task<void> release_pending_trade(const database::DatabasePool& pool, const std::string& trade_id);

// A pending trade whose swap went out and may still land becomes
// unsettled with its swap's signature: it keeps the mint and its place under
// the limits until the chain settles it. A failure is only logged (the row
// stays pending, which the next start settles too).
runtime::Task<void> keep_unsettled_trade(const database::DatabasePool& pool, const std::string& trade_id,
                                         const std::string& signature);

// Stores a real trade whose swap landed (`trade` with status 'open'),
// trying the write kFinalizeAttempts times. When every try fails the row is
// left unsettled with the swap's signature, so the settling of unsettled
// swaps opens it later; the last write error is answered.
inline constexpr int kFinalizeAttempts = 3;
runtime::Task<runtime::Status> finalize_landed_trade(const database::DatabasePool& pool, const records::TradeRecord& trade);

// The rest of open_bought_trade, for a trade stored as `trade_id`.
runtime::Task<runtime::Status> follow_stored_trade(const BuyInputs& inputs, const records::TradeRecord& assembled,
                                          const std::string& mode, const std::string& trade_id);

}  // namespace quorvel::trading
