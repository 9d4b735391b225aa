#pragma once

#include <memory>
#include <optional>

#include "database/pool/database_pool.hpp"
#include "runtime/mutex.hpp"

namespace quorvel::backtesting {

// The answer of every command that needs the pool before init_optimizer.
inline constexpr const char* kOptimizerNotInitialized = "Optimizer not initialized. Call init_optimizer first.";

// The optimizer's one shared cell, managed by the shell: the database pool
// that init_optimizer stored, behind a first-come-first-served lock that the
// backtesting commands wait for without a time-out and hold until they
// answer (a run for its whole length).
struct OptimizerState {
  using Slot = runtime::AsyncMutex<std::optional<database::DatabasePool>>;

  std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

}  // namespace quorvel::backtesting
