#pragma once

#include <cstdint>
#include <string>

#include "commands/dispatcher.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "shell/answer.hpp"

// The Trading view's commands on the stored trades: lists (in the trade-list
// form, steps included), the auto-sell flag, deletion and the open-trade count.
// Each answers its own text when the pool cannot be had.
namespace quorvel::commands {

// Every trade: open, then partial, then the rest, newest first in each.
runtime::Task<shell::Answer> list_trades();
// Marks a trade for manual close only (or clears the mark) and prints the
// change; an unknown id changes nothing and still succeeds.
runtime::Task<runtime::Status> toggle_auto_sell_forbidden(std::string trade_id, bool forbidden);
// The rows deleted (1 or 0). The analytics are refreshed after every call,
// the trade views only after a deleted row.
runtime::Task<runtime::Result<std::uint64_t>> delete_trade_by_id(std::string trade_id);
// Open and partial trades of both modes, newest first.
runtime::Task<shell::Answer> get_open_trades_for_token(std::string mint);
runtime::Task<shell::Answer> get_open_trades();
runtime::Task<runtime::Result<std::uint64_t>> count_open_trades();

void add_trade_list_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
