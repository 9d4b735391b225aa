#include "database/pool/global_pool.hpp"

#include <memory>

#include "config/config_reads.hpp"
#include "database/pool/pool_reads.hpp"
#include "events/events_sources.hpp"
#include "utils/cells.hpp"

namespace quorvel::database {
namespace {

// Never destroyed: the workers run on detached threads, and dropping the last
// sender at exit would wake them while the process tears its statics down.
utils::SharedCell<DatabasePool>& db_pool_cell() {
  static auto* cell = new utils::SharedCell<DatabasePool>;
  return *cell;
}

}  // namespace

void set_database_pool(DatabasePool pool) {
  events::set_event_pool(std::make_shared<PoolEventReads>(pool));
  config::set_pool_config_reads(std::make_shared<PoolConfigReads>(pool));
  db_pool_cell().set(std::move(pool));
}

void clear_database_pool() {
  events::set_event_pool(nullptr);
  config::set_pool_config_reads(nullptr);
  db_pool_cell().reset();
}

std::optional<DatabasePool> get_global_database_pool() { return db_pool_cell().get(); }

}  // namespace quorvel::database
