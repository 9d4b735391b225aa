/*
 * Saves the MACD periods as one custom configuration record and reads them back joined with four
 * entry filters. A save checks the periods, writes the record, then drops the strategy
 * configuration cache and tells the front end, in that order. A read layers its values: the stored
 * record first, the active Bollinger strategy's filters over it, and built-in defaults for filters
 * that are still absent.
 */
#include "commands/macd_config.hpp"

#include <array>
#include <memory>
#include <optional>

#include "app_access/shared_access.hpp"
#include "cache/token_calculation.hpp"
#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "strategy/config_cache.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kFilterStrategy = "bollinger";
constexpr std::array<const char*, 4> kFilterKeys = {"min_transaction_count", "min_total_volume",
                                                    "max_candles_since_cross", "min_market_cap"};

// Serves twice: as the whole answer when nothing usable is stored, and as the source of single
// filter defaults in get_macd_config.
json built_in_record() {
  return json{{"fast_period", cache::kDefaultMacdFast},
              {"slow_period", cache::kDefaultMacdSlow},
              {"signal_period", cache::kDefaultMacdSignal},
              {"min_transaction_count", 19.0},
              {"min_total_volume", 13.8},
              {"max_candles_since_cross", 2u},
              {"min_market_cap", 8000u}};
}

// The Bollinger strategy's own filters while it is active; a read that
// fails leaves the record's.
runtime::Task<void> take_bollinger_filters(const database::DatabasePool& pool, json& answer) {
  const runtime::Result<std::optional<std::string>> active = co_await pool.get_active_strategy();
  // An empty optional compares unequal to the name, so having no active strategy also leaves here.
  if (!active.ok() || *active != kFilterStrategy) co_return;
  const runtime::Result<std::optional<config::StrategyParameters>> bollinger = co_await pool.get_strategy_config(kFilterStrategy);
  if (!bollinger.ok() || !*bollinger || !(*bollinger)->custom_params.is_object()) co_return;
  const json& params = (*bollinger)->custom_params;
  for (const char* key : kFilterKeys) {
    const auto value = params.find(key);
    // Overwrites a filter the stored record already has; the value is copied as it stands,
    // whatever its JSON type.
    if (value != params.end()) answer[key] = *value;
  }
}

}  // namespace

runtime::Task<runtime::Result<std::string>> update_macd_config(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
  using Outcome = runtime::Result<std::string>;
  kLog.info("📊 Updating MACD config: fast={}, slow={}, signal={}", fast, slow, signal);
  if (fast >= slow) co_return Outcome::failure("Fast period must be less than slow period");
  if (signal == 0) co_return Outcome::failure("Signal period must be greater than 0");
  const json record{{"fast_period", fast}, {"slow_period", slow}, {"signal_period", signal}};
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure("App not initialized");
  const runtime::Status saved = co_await pool->save_custom_config(cache::kMacdParametersKey, record);
  // A failed save leaves before the cache is dropped or the event sent, so neither announces
  // periods that were not stored.
  if (!saved.ok()) co_return Outcome::failure("Failed to save MACD config: " + saved.error());

  strategy::invalidate_config_cache();
  kLog.info("MACD config updated - tokens will recalculate on next update");
  // The save already stands, so a missing emitter or a failed emit does not turn it into an error.
  if (const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter()) {
    (void)events->emit("macd-config-updated", record);
  }
  co_return fmt::format("MACD configuration updated: ({}, {}, {})", fast, slow, signal);
}

runtime::Task<runtime::Result<json>> get_macd_config() {
  using Outcome = runtime::Result<json>;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Outcome::failure("App not initialized");
  const runtime::Result<std::optional<json>> stored = co_await pool->get_custom_config(cache::kMacdParametersKey);
  if (!stored.ok()) co_return Outcome::failure("Failed to get MACD config: " + stored.error());
  // Only a hand-edited row could hold anything but an object.
  if (!*stored || !(*stored)->is_object()) co_return built_in_record();
  json answer = **stored;
  // Runs before the defaults below, which fill only absent keys. With 12/26/9 stored and an active
  // Bollinger min_market_cap of 5000, the answer keeps 12/26/9 and 5000 and takes 19.0, 13.8 and 2
  // from the defaults.
  co_await take_bollinger_filters(*pool, answer);
  const json defaults = built_in_record();
  for (const char* key : kFilterKeys) {
    if (!answer.contains(key)) answer[key] = defaults[key];
  }
  co_return answer;
}

}  // namespace quorvel::commands
