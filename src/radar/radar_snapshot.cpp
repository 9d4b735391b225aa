/*
 * Answers a radar subscription with a full snapshot. It reads the live tokens from the database,
 * takes each one's record from the cache or calculates it, filters the records, sends them in one
 * "cache-data" event and returns a short status object. Only the mints of the live list are used,
 * not its records. Tokens are completed one after another before anything is sent, so a
 * subscription with many uncached tokens waits for that many calculations.
 */
#include "radar/radar_snapshot.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/json/convert.hpp"
#include "utils/log_text.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

using records::TokenData;

// Records built from metadata alone carry none of these figures.
bool is_complete(const TokenData& token) {
  // NaN is tested on its own because NaN != 0.0 is true and would otherwise pass for a real
  // velocity.
  const bool has_velocity = !std::isnan(token.tx_velocity_per_minute) && token.tx_velocity_per_minute != 0.0;
  const bool has_age = !token.age_formatted.empty() && token.age_formatted != "0s";
  // An absent holder count reads as 0 and so counts as missing, while the ratio need only be
  // present: 0.0 passes. A record with velocity 2.5, age "3m" and 40 holders but no ratio is
  // incomplete.
  return has_velocity && has_age && token.holder_count.value_or(0) != 0 && token.top_10_holders_ratio.has_value();
}

void log_calculated(const char* line, const std::string& mint, const TokenData& token) {
  // The format is chosen at run time, so the compiler cannot check it: every line passed in must
  // take these four values in this order.
  kLog.info(fmt::runtime(line), utils::short_address(mint), token.comprehensive_score, token.tx_velocity_per_minute,
            token.holder_count.value_or(0));
}

// The cached record when complete, else one calculated and cached; none for
// an uncached token whose calculation fails.
runtime::Task<std::optional<TokenData>> complete_record(std::string mint) {
  std::optional<TokenData> cached = co_await cache::get_cached_token(mint);
  if (cached && is_complete(*cached)) co_return cached;
  if (cached) kLog.info("🔄 [CACHE-FIX] Recalculating token {} - missing critical data", utils::short_address(mint));
  runtime::Result<TokenData> calculated = co_await cache::calculate_token_data(mint);
  if (!calculated.ok()) {
    if (cached) {
      kLog.warn("❌ [CACHE-FIX] Failed to recalculate token {}: {}", utils::short_address(mint), calculated.error());
    } else {
      kLog.warn("❌ [CACHE-NEW] Failed to calculate token {}: {}", utils::short_address(mint), calculated.error());
    }
    // An incomplete cached record is still returned when the recalculation fails, and its cache
    // entry stays as it was. For an uncached token this is empty, and the caller leaves the token
    // out.
    co_return cached;
  }
  co_await cache::insert_cached_token(mint, calculated.value());
  log_calculated(cached ? "✅ [CACHE-FIX] Token {} recalculated - Score: {}, TX/M: {}, Holders: {}"
                        : "✅ [CACHE-NEW] Token {} calculated - Score: {}, TX/M: {}, Holders: {}",
                 mint, calculated.value());
  // The move comes last because the insert and the log line above still read the record.
  co_return std::move(calculated).value();
}

// The records keep their declared member order inside the payload's
// ascending keys.
std::string cache_data_payload(const std::vector<TokenData>& tokens, const nlohmann::json& stats) {
  // The object is pieced together by hand: each later fragment brings its own leading comma and
  // key, so a new key must go in at its sorted place with both.
  std::string text = R"({"action":"radar_initial_data","cache_stats":)";
  text += utils::json::to_text(stats);
  text += R"(,"source":)";
  // Going through a JSON value adds the quotes and any escaping the text needs.
  text += nlohmann::json(cache::kTokenCacheSource).dump();
  text += R"(,"timestamp":)";
  text += std::to_string(runtime::synced_now_ms());
  text += R"(,"tokens":)";
  utils::json::append_text(text, tokens);
  text += '}';
  return text;
}

}  // namespace

runtime::Task<runtime::Result<nlohmann::json>> subscribe_radar(RadarSubscriptionRequest request,
                                                      std::shared_ptr<const events::EventEmitter> app) {
  const auto cache = cache::token_cache();
  const auto pool = database::get_global_database_pool();
  if (!pool) co_return runtime::Error{"Database pool not available"};
  auto live = co_await pool->get_live_tokens_data(std::nullopt);
  if (!live.ok()) co_return runtime::Error{"Database error: " + live.error()};
  std::vector<TokenData> tokens;
  tokens.reserve(live->size());
  for (const TokenData& listed : live.value()) {
    std::optional<TokenData> record = co_await complete_record(listed.mint);
    // A token without a record is skipped rather than failing the subscription, so fewer tokens
    // may be sent than are live.
    if (record) tokens.push_back(std::move(*record));
  }
  // Filtering comes after completion, so the filters see the recalculated figures. They narrow
  // what is sent, not what was cached above.
  tokens = apply_radar_filters(std::move(tokens), request);
  // Read after the loop, so that the statistics follow the entries it inserted.
  const nlohmann::json stats = co_await cache::get_token_cache_stats();
  const runtime::Status sent = app->emit("cache-data", events::JsonText{cache_data_payload(tokens, stats)});
  if (!sent.ok()) co_return runtime::Error{"Failed to emit data: " + sent.error()};
  // The two counts differ in scope: cache_entries covers the whole cache, tokens_count only what
  // was sent. If 120 tokens are live, 2 get no record and the filters keep 30 of the other 118,
  // tokens_count is 30.
  co_return nlohmann::json{{"cache_entries", cache->entry_count()},
                           {"cache_type", cache::kTokenCacheType},
                           {"status", "subscribed"},
                           {"timestamp", runtime::synced_now_ms()},
                           {"tokens_count", tokens.size()}};
}

}  // namespace quorvel::radar
