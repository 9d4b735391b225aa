/*
 * Serves three reads for the front end: one configuration value, the stored trading mode, and the
 * number of tokens with metadata. Each fetches the pool, runs one query and puts its own prefix
 * before a query error. The last one also sends an event, which is a side effect beside its answer
 * and not a condition for it.
 */
#include "commands/config_read_commands.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "utils/log_text.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kNoApp = "App not initialized";

}  // namespace

runtime::Task<runtime::Result<std::optional<std::string>>> get_config_value(std::string key) {
  using Outcome = runtime::Result<std::optional<std::string>>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure(kNoApp);
  runtime::Result<std::optional<std::string>> stored = co_await pool->get_config(std::move(key));
  // Only a failed query is an error; a missing row is a success that holds an empty optional.
  if (!stored.ok()) co_return Outcome::failure("Failed to get config: " + stored.error());
  co_return std::move(stored);
}

runtime::Task<runtime::Result<json>> verify_trading_mode() {
  using Outcome = runtime::Result<json>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure(kNoApp);
  const runtime::Result<std::optional<config::GlobalTradingConfig>> stored = co_await pool->get_global_trading_config();
  if (!stored.ok()) co_return Outcome::failure("Failed to get config: " + stored.error());
  // The first star opens the Result and gives the optional inside, so this catches a successful
  // read that found no row.
  if (!*stored) co_return Outcome::failure("No configuration found");
  // Refers into the stored result, which must outlive it; both last until the coroutine returns.
  const config::GlobalTradingConfig& config = **stored;
  kLog.info("🔍 [VERIFY-MODE] Trading mode verified: {}", utils::printable(config.trading_mode));
  co_return json{{"timestamp", runtime::WallClock::now_ms()},
                 {"trading_enabled", config.trading_enabled},
                 {"trading_mode", config.trading_mode},
                 {"verified", true}};
}

runtime::Task<runtime::Result<std::uint64_t>> force_radar_sync() {
  using Outcome = runtime::Result<std::uint64_t>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure(kNoApp);
  const runtime::Result<std::vector<std::string>> mints = co_await pool->list_metadata_mints();
  if (!mints.ok()) co_return Outcome::failure("Failed to force radar sync: " + mints.error());
  // The whole list of mints is fetched and only its length is used.
  const std::uint64_t count = mints->size();
  // Without an emitter the event is left out, and the status of the emit is dropped, so the caller
  // gets the count either way.
  if (const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter()) {
    (void)events->emit("cache-force-refresh", json{{"metadata_count", count}, {"timestamp", runtime::WallClock::now_ms()}});
  }
  co_return count;
}

}  // namespace quorvel::commands
