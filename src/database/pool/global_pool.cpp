#include "database/pool/global_pool.hpp"

#include <memory>

#include "database/pool/pool_reads.hpp"
#include "modules/events_sources.hpp"
#include "strategy/config_reads.hpp"
#include "utils/cells.hpp"

namespace quorvel::database {
namespace {

constinit utils::SharedCell<DatabasePool> DB_POOL;

}  // namespace

void set_database_pool(DatabasePool pool) {
  modules::set_event_pool(std::make_shared<PoolEventReads>(pool));
  strategy::set_pool_config_reads(std::make_shared<PoolConfigReads>(pool));
  DB_POOL.set(std::move(pool));
}

std::optional<DatabasePool> get_global_database_pool() { return DB_POOL.get(); }

}  // namespace quorvel::database
