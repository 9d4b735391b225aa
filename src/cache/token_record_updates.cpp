#include "cache/token_record_updates.hpp"

#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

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

// Figures hold about a kilobyte per trade taken in (wallets, sums, times),
// so they are bounded by trades, not tokens: this many keep the figures of a
// burst's busy tokens within about 150 MB. A token dropped for room reads its
// stored trades again on its next trade, as a new one does.
constexpr std::size_t kKeptTradesBudget = 150'000;

// The figures of the mints traded last, the one written longest ago dropped
// first, and the road's calls in flight of each mint.
struct KeptFigures {
  struct InFlight {
    std::size_t calls = 0;
    std::size_t started = 0;  // since the entry was made
  };
  std::mutex mutex;
  utils::BoundedMap<std::string, Kept> by_mint{kTokenCacheCapacity};
  std::size_t trades = 0;  // taken in by every kept figures
  std::unordered_map<std::string, InFlight> in_flight;  // only mints with calls in flight

  // Under the mutex.
  void drop(const std::string& mint) {
    if (const Kept* kept = by_mint.find(mint)) {
      trades -= kept->figures.trades();
      by_mint.erase(mint);
    }
  }
  // Under the mutex: `kept` becomes the newest written.
  void put(const std::string& mint, Kept kept) {
    drop(mint);
    trades += kept.figures.trades();
    if (auto dropped = by_mint.insert_or_assign(mint, std::move(kept))) trades -= dropped->second.figures.trades();
    while (trades > kKeptTradesBudget && by_mint.size() > 1) {
      const std::string oldest = by_mint.oldest()->first;
      drop(oldest);
    }
  }
};

KeptFigures& kept_figures() {
  static KeptFigures kept;
  return kept;
}

// One call of the road for a mint, from its start to its end. Figures stand
// for every stored trade in order only while one call of the mint runs at a
// time: a call that meets another (in flight when it started, or started
// while it ran) keeps no figures and drops the mint's. So does a call that
// ends without the record (a failure, an exception, cancellation), whose
// trade is stored but in no figures. The next trade then reads them again.
class RoadCall {
 public:
  explicit RoadCall(std::string mint) : mint_(std::move(mint)) {
    std::lock_guard lock(kept_.mutex);
    auto& in_flight = kept_.in_flight[mint_];
    ++in_flight.calls;
    ++in_flight.started;
  }
  RoadCall(const RoadCall&) = delete;
  RoadCall& operator=(const RoadCall&) = delete;
  ~RoadCall() {
    std::lock_guard lock(kept_.mutex);
    if (!succeeded_) kept_.drop(mint_);
    const auto in_flight = kept_.in_flight.find(mint_);
    if (--in_flight->second.calls == 0) kept_.in_flight.erase(in_flight);
  }

  // The record with `tx` taken into the mint's figures, which ends the call;
  // none when they cannot take it, and then they are dropped.
  std::optional<TokenData> take_in(const database::RawTransaction& tx, const RecordInputs& inputs,
                                   std::int64_t now_ms, strategy::ScamDetectionResult& scam) {
    std::lock_guard lock(kept_.mutex);
    Kept* figures = kept_.by_mint.find(mint_);
    if (!figures) return std::nullopt;
    // Another call beside this one, a record evicted, expired or written by
    // another calculation, stored trades deleted since, periods or a price
    // the figures cannot value at: the stored trades decide.
    const auto cached = token_cache()->get(mint_);
    const bool current = alone() && cached && *cached == figures->record &&
                         figures->deletions == database::raw_trade_deletions() &&
                         figures->figures.params() == inputs.params && std::isfinite(inputs.sol_usd_price) &&
                         inputs.sol_usd_price > 0.0 && figures->figures.accepts(tx);
    if (!current) {
      kept_.drop(mint_);
      return std::nullopt;
    }
    Kept taken = std::move(*figures);
    taken.figures.add(tx);
    taken.record = taken.figures.record(inputs.metadata, inputs.sol_usd_price, now_ms, scam);
    TokenData record = taken.record;
    kept_.put(mint_, std::move(taken));
    succeeded_ = true;
    return record;
  }

  // Ends the call with `record`, calculated from the stored trades, keeping
  // the figures of those trades.
  void keep(std::optional<RunningTokenFigures> figures, const TokenData& record, std::uint64_t deletions) {
    std::lock_guard lock(kept_.mutex);
    if (figures && alone()) {
      kept_.put(mint_, Kept{std::move(*figures), record, deletions});
    } else {
      kept_.drop(mint_);
    }
    succeeded_ = true;
  }

 private:
  // Under the mutex: no other call of the mint was in flight at any time
  // during this one.
  bool alone() const { return kept_.in_flight.at(mint_).started == 1; }

  KeptFigures& kept_ = kept_figures();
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
  if (auto record = call.take_in(tx, inputs.value(), app::synced_now_ms(), scam)) {
    strategy::log_scam_detection(kLog, tx.mint, scam);
    co_return std::move(*record);
  }
  const std::uint64_t deletions = database::raw_trade_deletions();
  auto trades = co_await read_stored_trades(*pool, tx.mint);
  if (!trades.ok()) co_return Result<TokenData>::failure(trades.error());
  const auto& params = inputs.value().params;
  TokenData record = build_token_data(inputs.value().metadata, trades.value(), params, inputs.value().sol_usd_price,
                                      app::synced_now_ms(), &scam);
  strategy::log_scam_detection(kLog, tx.mint, scam);
  call.keep(RunningTokenFigures::of_stored(trades.value(), params), record, deletions);
  co_return record;
}

}  // namespace quorvel::cache
