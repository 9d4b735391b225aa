#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/raw_transaction.hpp"
#include "database/trade_results.hpp"
#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Read-only lists and counts of the trades table for the trade views. Each
// answers "Database not available" before the pool exists, and a pool
// error unchanged.
namespace quorvel::commands {

using TradeRecords = std::vector<records::TradeRecord>;

// The 100 most recently closed trades of every mode.
runtime::Task<runtime::Result<TradeRecords>> get_closed_trades();

// The closed trades of the stored trading mode (read afresh each call;
// "simulation" without a stored configuration): their number, and one page
// of them newest first, `page` counted from 0.
runtime::Task<runtime::Result<std::int64_t>> get_closed_trades_count();
runtime::Task<runtime::Result<TradeRecords>> get_closed_trades_paginated(std::uint64_t page, std::uint64_t page_size);

// The mint's open and partial trades, then its trades closed within a year.
runtime::Task<runtime::Result<TradeRecords>> get_trades_by_mint(std::string mint);
// The mint's 5,000 newest stream trades.
runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_transactions_by_mint(std::string mint);

// The summary over all trades, or over those of `mode` exactly. Without a
// mode a failed read is the all-zero summary.
runtime::Task<runtime::Result<database::TradeStats>> get_trade_stats(std::optional<std::string> mode);

}  // namespace quorvel::commands
