#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/strategy_config.hpp"
#include "config/trading_config.hpp"
#include "database/pool/database_pool.hpp"
#include "database/record_metadata.hpp"
#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Reads that the stream and the radar take for every trade, the sell
// engines for every price tick and the buy engine for every pass: from
// memory when the pool keeps the row, else through the read worker, keeping
// what it read.
namespace quorvel::database {

// The mint's record columns; none when it has no metadata row.
runtime::Task<runtime::Result<std::optional<RecordMetadata>>> read_record_metadata(const DatabasePool& pool, std::string mint);
// The custom configuration under `key`; none when there is none.
runtime::Task<runtime::Result<std::optional<nlohmann::json>>> read_custom_config(const DatabasePool& pool, std::string key);
// The trade with its steps, as get_trade reads it; none when there is no such trade.
runtime::Task<runtime::Result<std::optional<records::TradeRecord>>> read_trade_row(const DatabasePool& pool,
                                                                        std::string trade_id);
// As get_open_trades_count.
runtime::Task<runtime::Result<std::int32_t>> read_open_trades_count(const DatabasePool& pool);
// As get_global_trading_config; none when none is stored.
runtime::Task<runtime::Result<std::optional<config::GlobalTradingConfig>>> read_global_trading_config(
    const DatabasePool& pool);
// As get_active_strategy and get_strategy_config; none when none is stored.
runtime::Task<runtime::Result<std::optional<std::string>>> read_active_strategy(const DatabasePool& pool);
runtime::Task<runtime::Result<std::optional<config::StrategyParameters>>> read_strategy_config(const DatabasePool& pool,
                                                                                      std::string name);
// As get_mints_with_transactions: the mints among `mints` with any stored
// trade, in their order; only those not known to have trades are read.
runtime::Task<runtime::Result<std::vector<std::string>>> read_mints_with_stored_trades(const DatabasePool& pool,
                                                                             std::vector<std::string> mints);

// As get_all_open_trades; none while the kept open-trade count is zero.
runtime::Task<runtime::Result<TradeList>> read_all_open_trades(const DatabasePool& pool);

// As get_open_trades_for_mint; a mint known to have none is answered from memory.
runtime::Task<runtime::Result<TradeList>> read_open_trades_for_mint(const DatabasePool& pool, std::string mint);

}  // namespace quorvel::database
