#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/exact_pnl_result.hpp"

// The Analytics view's profit figures, read through the pool; nothing is
// written and no event is sent.
namespace quorvel::commands {

// {timestamp, total_pnl, total_realized_pnl, total_unrealized_pnl}, summed by
// the database: realised over closed and partial trades, unrealised over open
// trades and the unsold share of partial ones.
runtime::Task<runtime::Result<nlohmann::json>> get_live_pnl_stats();

// How far the stored profit percentage of each closed real trade lies from
// the exact one of its swap answers.
runtime::Task<runtime::Result<nlohmann::json>> analyze_pnl_accuracy();

// A closed trade's exact profit beside its estimate; without both swap
// answers, or when they cannot be read, the estimate alone.
runtime::Task<runtime::Result<swap::ExactPnlResult>> get_exact_pnl_for_trade(std::string trade_id);

// These three and get_unified_stats.
void add_pnl_statistics_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
