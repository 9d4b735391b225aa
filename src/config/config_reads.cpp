/*
 * Keeps the pool's reads in one process-wide cell; until something is stored there, and after null
 * is stored, readers get null.
 */
#include "config/config_reads.hpp"

#include "utils/cells.hpp"

namespace quorvel::config {

namespace {
constinit utils::SharedCell<std::shared_ptr<const ConfigReads>> POOL_CONFIG_READS;
}  // namespace

std::shared_ptr<const ConfigReads> pool_config_reads() { return POOL_CONFIG_READS.get().value_or(nullptr); }

void set_pool_config_reads(std::shared_ptr<const ConfigReads> reads) { POOL_CONFIG_READS.set(std::move(reads)); }

}  // namespace quorvel::config
