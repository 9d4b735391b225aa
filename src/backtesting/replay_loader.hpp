#pragma once

#include "backtesting/replay_history.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::backtesting {

// Every stored stream trade, oldest first (equal times in the database's
// order), mapped on the read worker straight into the compact history; a
// value of the wrong kind takes its default. "Failed to load transactions: "
// and the pool's text when the read fails.
runtime::Task<runtime::Result<ReplayHistory>> load_replay_transactions(const database::DatabasePool& pool);

}  // namespace quorvel::backtesting
