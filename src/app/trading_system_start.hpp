#pragma once

#include <memory>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::app {

// Two seconds after it is started: the stored trading configuration (the
// built-in one when it cannot be read, logged at ERROR and told to the front
// end as "trading-config-error"), a trading system over it published in
// TRADING_SYSTEM and as the sell-engine registry, then started. A second run
// finds the cell set, logs it and leaves the first system alone; a failed
// start is logged. After the close request nothing is published.
runtime::Task<void> init_trading_system(shell::AppHandle app, std::shared_ptr<database::DatabasePool> pool);

// Publishes the configuration cache (a failure only warns), then starts the
// published trading system under its lock, waiting at most 200 ms for it.
runtime::Task<runtime::Status> start_trading_system(shell::AppHandle app);

// Ends trading at exit, for good: the published system's engines stop, any
// sell engine registered afterwards is stopped on arrival, a later start is
// refused and a system not yet published never is.
runtime::Task<void> stop_trading_system();

}  // namespace quorvel::app
