#include "cache/token_record_updates.hpp"

#include <cmath>
#include <mutex>

#include "app/log.hpp"
#include "app/state.hpp"
#include "cache/running_token_figures.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "cache/token_sources.hpp"
#include "database/raw_trade_deletions.hpp"
#include "utils/bounded_map.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

// A token's running figures with the record they last gave, and the count
// of raw trade deletions noted before the trades they started from were read.
struct Kept {
  RunningTokenFigures figures;
  TokenData record;
  std::uint64_t deletions = 0;
};

// As many as the token cache holds records, the oldest written dropped first.
struct KeptFigures {
  std::mutex mutex;
  utils::BoundedMap<std::string, Kept> by_mint{kTokenCacheCapacity};
};

KeptFigures& kept_figures() {
  static KeptFigures kept;
  return kept;
}

// The record with `tx` taken into the token's running figures; none when
// they cannot take it, and then they are dropped.
std::optional<TokenData> take_in(const database::RawTransaction& tx, const RecordInputs& inputs, std::int64_t now_ms,
                                 strategy::ScamDetectionResult& scam) {
  KeptFigures& kept = kept_figures();
  std::lock_guard lock(kept.mutex);
  Kept* figures = kept.by_mint.find(tx.mint);
  if (!figures) return std::nullopt;
  // A record evicted, expired or written by another calculation, stored
  // trades deleted since, periods or a price the figures cannot value at:
  // the stored trades decide.
  const auto cached = token_cache()->get(tx.mint);
  const bool current = cached && *cached == figures->record && figures->deletions == database::raw_trade_deletions() &&
                       figures->figures.params() == inputs.params &&
                       std::isfinite(inputs.sol_usd_price) && inputs.sol_usd_price > 0.0 &&
                       figures->figures.accepts(tx);
  if (!current) {
    kept.by_mint.erase(tx.mint);
    return std::nullopt;
  }
  figures->figures.add(tx);
  figures->record = figures->figures.record(inputs.metadata, inputs.sol_usd_price, now_ms, scam);
  return figures->record;
}

void drop(const std::string& mint) {
  KeptFigures& kept = kept_figures();
  std::lock_guard lock(kept.mutex);
  kept.by_mint.erase(mint);
}

void keep(const std::string& mint, std::optional<RunningTokenFigures> figures, const TokenData& record,
          std::uint64_t deletions) {
  if (!figures) return drop(mint);
  KeptFigures& kept = kept_figures();
  std::lock_guard lock(kept.mutex);
  kept.by_mint.insert_or_assign(mint, Kept{std::move(*figures), record, deletions});
}

// One call of the road for a mint. A call that ends without the record (a
// failure, an exception, cancellation) leaves its trade stored but in no
// figures, so the mint's figures go and the next trade reads them again.
class RoadCall {
 public:
  explicit RoadCall(std::string mint) : mint_(std::move(mint)) {}
  RoadCall(const RoadCall&) = delete;
  RoadCall& operator=(const RoadCall&) = delete;
  ~RoadCall() {
    if (!succeeded_) drop(mint_);
  }
  void succeeded() { succeeded_ = true; }

 private:
  std::string mint_;
  bool succeeded_ = false;
};

}  // namespace

runtime::Task<Result<TokenData>> record_after_stored_trade(database::RawTransaction tx) {
  RoadCall call(tx.mint);
  const auto pool = pool_token_store_reads();
  if (!pool) co_return Result<TokenData>::failure("Database pool not available");
  auto inputs = co_await read_record_inputs(*pool, tx.mint);
  if (!inputs.ok()) co_return Result<TokenData>::failure(inputs.error());
  strategy::ScamDetectionResult scam;
  if (auto record = take_in(tx, inputs.value(), app::synced_now_ms(), scam)) {
    strategy::log_scam_detection(kLog, tx.mint, scam);
    call.succeeded();
    co_return std::move(*record);
  }
  const std::uint64_t deletions = database::raw_trade_deletions();
  auto trades = co_await read_stored_trades(*pool, tx.mint);
  if (!trades.ok()) co_return Result<TokenData>::failure(trades.error());
  const auto& params = inputs.value().params;
  TokenData record = build_token_data(inputs.value().metadata, trades.value(), params, inputs.value().sol_usd_price,
                                      app::synced_now_ms(), &scam);
  strategy::log_scam_detection(kLog, tx.mint, scam);
  keep(tx.mint, RunningTokenFigures::of_stored(trades.value(), params), record, deletions);
  call.succeeded();
  co_return record;
}

}  // namespace quorvel::cache
