/*
 * Gathers the status object from the token cache and, when the process has a pool, from the
 * database; without one the database part carries an error text and the rest is still filled in.
 */
#include "radar/radar_status.hpp"

#include <optional>

#include "cache/token_cache.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::radar {

runtime::Task<nlohmann::json> get_radar_system_status() {
  using nlohmann::json;
  json status = json::object();
  status["cache"] = co_await cache::get_token_cache_stats();
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (pool) {
    const database::TradeStats trades = co_await pool->get_trade_stats();
    status["database"] = json{{"connected", true}, {"stats", trades.to_value()}};
  } else {
    status["database"] = json{{"connected", false}, {"error", database::kPoolNotAvailable}};
  }
  // Fixed values, not measurements: "version" repeats the cache type's name, and the two flags are
  // literals.
  status["system"] = json{{"cache_type", cache::kTokenCacheType},
                          {"version", cache::kTokenCacheType},
                          {"lock_free", true},
                          {"memory_optimized", true}};
  status["timestamp"] = runtime::synced_now_ms();
  co_return status;
}

}  // namespace quorvel::radar
