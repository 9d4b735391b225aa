#pragma once

#include <string>

#include "database/pool/database_pool.hpp"
#include "database/raw_transaction.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Recognises the wallet's own buys and sells among the stream's trades and
// has their trade measured from the chain (real_tx_monitor), or from the
// stream message when the chain cannot be asked. Only open real trades are
// candidates.
namespace quorvel::trading::own_tx_detector {

// HELIUS_API_KEY, read through EnvStore at every detection.
inline constexpr const char* kHeliusApiKeyName = "HELIUS_API_KEY";

// A sale of at least this share of the trade's remaining tokens closes it;
// a smaller one is a take-profit step, left to the sell engine.
inline constexpr double kFullSellShare = 0.99;

// Acts on "buy" messages of the wallet only (exact comparisons).
runtime::Task<runtime::Status> detect_own_buy_transaction(std::string wallet, database::RawTransaction tx,
                                                 database::DatabasePool pool);
// Acts on "sell" messages of the wallet only (exact comparisons).
runtime::Task<runtime::Status> process_own_sell_transaction(std::string wallet, database::RawTransaction tx,
                                                   database::DatabasePool pool);

}  // namespace quorvel::trading::own_tx_detector
