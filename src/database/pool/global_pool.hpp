#pragma once

#include <optional>

#include "database/pool/database_pool.hpp"

namespace quorvel::database {

// Stores the process's pool, from which every later user takes a copy, and
// publishes the pool's reads to the event emitters and the configuration
// cache. Called once the pool has been created.
void set_database_pool(DatabasePool pool);
// Withdraws the pool and the reads published with it, as before start-up.
void clear_database_pool();
// A copy of the process's pool; none before start-up created it.
std::optional<DatabasePool> get_global_database_pool();

}  // namespace quorvel::database
