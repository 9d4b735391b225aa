#include "cache/cache_reload.hpp"

#include <algorithm>
#include <atomic>

#include "cache/scam_detection.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "cache/token_sources.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/spawn.hpp"
#include "runtime/synced_clock.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "utils/cells.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

// Tokens read together: one metadata read and one trade read per batch
// rather than per token.
constexpr std::size_t kReloadBatch = 50;

std::atomic<bool> RELOAD_IN_PROGRESS{false};
constinit utils::SharedCell<ReloadPush> RELOAD_PUSH;

void emit(std::string_view event, const nlohmann::json& payload) {
  const auto emitter = events::get_event_emitter();
  if (!emitter) return;
  if (runtime::Status sent = emitter->emit(event, payload); !sent.ok())
    kLog.warn("⚠️ [CACHE] Failed to emit {}: {}", event, sent.error());
}

nlohmann::json completion(std::size_t processed, std::size_t loaded, double top_score) {
  return {{"action", "cache_initialization_complete"},
          {"total_processed", processed},
          {"successfully_loaded", loaded},
          {"top_score", top_score},
          {"timestamp", runtime::synced_now_ms()}};
}

// calculate_token_data over the rows its batch read. Without them (the batch
// failed, or the row went since the list) the token is read again on its
// own, which answers what that read answers.
runtime::Task<runtime::Result<records::TokenData>> calculate_reloaded(std::string mint, std::optional<database::StoredToken> stored,
                                                   const indicators::IndicatorParams& params) {
  if (!stored || !stored->metadata) co_return co_await calculate_token_data(std::move(mint));
  const double sol_usd_price = co_await current_sol_usd_price();
  ScamDetectionResult scam;
  records::TokenData token = build_token_data(*stored->metadata, std::move(stored->transactions), params, sol_usd_price,
                                     runtime::synced_now_ms(), &scam);
  cache::log_scam_detection(kLog, mint, scam);
  co_return token;
}

using StoredBatch = runtime::Result<std::vector<database::StoredToken>>;

// Owns all it reads with, so it may outlive the reload that started it.
runtime::Task<StoredBatch> read_batch(std::shared_ptr<const TokenStoreReads> pool, std::vector<std::string> mints) {
  co_return co_await pool->get_stored_tokens(std::move(mints));
}

runtime::JoinHandle<StoredBatch> start_batch_read(const std::shared_ptr<const TokenStoreReads>& pool,
                                                  const std::vector<database::TokenMetadata>& tokens,
                                                  std::size_t first) {
  std::vector<std::string> mints;
  for (std::size_t i = first; i < std::min(tokens.size(), first + kReloadBatch); ++i) mints.push_back(tokens[i].mint);
  return runtime::spawn(read_batch(pool, std::move(mints)));
}

// Clears the flag however the reload ends.
struct ReloadFlag {
  ~ReloadFlag() { RELOAD_IN_PROGRESS.store(false); }
};

}  // namespace

runtime::Task<runtime::Status> reload_cache_from_database() {
  const auto pool = pool_token_store_reads();
  if (!pool) co_return runtime::Status::failure("Database pool not available");
  auto all = co_await pool->get_all_token_metadata();
  if (!all.ok()) co_return runtime::Status::failure("Failed to fetch all token metadata: " + all.error());
  const auto& tokens = all.value();
  if (tokens.empty()) {
    co_await clear_token_cache();
    kLog.info("ℹ️ [CACHE] No tokens in database, cache cleared");
    emit("cache-init-complete", completion(0, 0, 0.0));
    emit("cache-cleared", nlohmann::json::object());
    co_return runtime::Status{};
  }
  const std::size_t total = tokens.size();
  std::size_t loaded = 0;
  double top_score = 0.0;
  // The read worker reads the next batch while this one is calculated.
  auto next = start_batch_read(pool, tokens, 0);
  for (std::size_t first = 0; first < total; first += kReloadBatch) {
    const std::size_t end = std::min(total, first + kReloadBatch);
    runtime::Result<StoredBatch> joined = co_await next.join();
    // The read's own task ends early only at shutdown or on a thrown error.
    if (!joined.ok()) co_return runtime::Status::failure(joined.error());
    StoredBatch stored = std::move(joined).value();
    // A stored record that cannot be read leaves the default periods.
    indicators::IndicatorParams params;
    if (stored.ok()) {
      auto macd_record = co_await pool->get_custom_config(kMacdParametersKey);
      params = indicator_params_from(macd_record.ok() ? macd_record.value() : std::nullopt);
    }
    if (end < total) next = start_batch_read(pool, tokens, end);
    for (std::size_t i = first; i < end; ++i) {
      const auto& metadata = tokens[i];
      std::optional<database::StoredToken> rows;
      if (stored.ok()) rows = std::move(stored.value()[i - first]);
      auto token = co_await calculate_reloaded(metadata.mint, std::move(rows), params);
      if (token.ok()) {
        top_score = std::max(top_score, token.value().comprehensive_score);
        co_await insert_cached_token(metadata.mint, std::move(token.value()));
        co_await stream::metadata::MintSets::shared().add_to_anti_spam_cache(metadata.mint);
        ++loaded;
      } else {
        kLog.warn("⚠️ [CACHE] Failed to calculate token {}: {}", metadata.mint, token.error());
      }
      const std::size_t current = i + 1;
      emit("cache-init-progress",
           {{"action", "cache_initialization_progress"},
            {"current", current},
            {"total", total},
            {"mint", metadata.mint},
            {"symbol", metadata.symbol ? nlohmann::json(*metadata.symbol) : nlohmann::json()},
            {"percentage", static_cast<double>(current) / static_cast<double>(total) * 100.0}});
    }
  }
  kLog.info("✅ [CACHE] Cache reload complete: {}/{} tokens loaded, top score {:.2f}", loaded, total, top_score);
  emit("cache-init-complete", completion(total, loaded, top_score));
  if (const auto push = RELOAD_PUSH.get(); push && *push) (*push)();
  co_return runtime::Status{};
}

void set_reload_push(ReloadPush push) { RELOAD_PUSH.set(std::move(push)); }

runtime::Task<runtime::Status> trigger_cache_reload() {
  bool expected = false;
  if (!RELOAD_IN_PROGRESS.compare_exchange_strong(expected, true)) {
    kLog.warn("⚠️ [CACHE] Cache reload scan already in progress, ignoring duplicate request");
    co_return runtime::Status{};
  }
  ReloadFlag clear_on_exit;
  runtime::Status result = co_await reload_cache_from_database();
  co_return result;
}

}  // namespace quorvel::cache
