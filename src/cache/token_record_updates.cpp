#include "cache/token_record_updates.hpp"

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "cache/running_token_figures.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_calculation.hpp"
#include "cache/token_sources.hpp"
#include "cache/trade_window.hpp"
#include "database/raw_trade_deletions.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/bounded_map.hpp"

namespace quorvel::cache {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::cache::token_cache"};

// A token's running figures, or the window of its newest trades where
// figures cannot be kept, with the record they last gave, and the count of
// raw trade deletions noted before the trades they started from were read
// (none was under way then).
struct Kept {
  std::variant<RunningTokenFigures, TradeWindow> figures;
  records::TokenData record;
  std::uint64_t deletions = 0;
  // The stored trade whose road may find the record missing: the stream
  // took it out after that trade changed the token's metadata, which the
  // figures read afresh for every record.
  std::optional<std::string> invalidated_for;

  std::size_t trades() const {
    return std::visit([](const auto& f) { return f.trades(); }, figures);
  }
};

// Figures hold about a kilobyte per trade (wallets, sums, times) and windows
// a quarter of that, so they are bounded by trades, not tokens: this many
// keep those of a burst's busy tokens within about 150 MB. A token dropped
// for room reads its stored trades again on its next trade, as a new one does.
constexpr std::size_t kKeptTradesBudget = 150'000;

// The figures of the mints traded last, the one written longest ago dropped
// first, and the road's calls in flight of each mint. Every mint's calls take
// the one mutex, so it guards only pointers: figures are built, added to and
// destroyed outside it.
struct KeptFigures {
  struct InFlight {
    std::size_t calls = 0;
    std::size_t started = 0;  // since the entry was made
  };
  using Owned = std::unique_ptr<Kept>;
  std::mutex mutex;
  utils::BoundedMap<std::string, Owned> by_mint{kTokenCacheCapacity};
  std::size_t trades = 0;  // held by every kept figures and window
  std::unordered_map<std::string, InFlight> in_flight;  // only mints with calls in flight

  // Under the mutex: the mint's kept figures, out of the map.
  Owned take(const std::string& mint) {
    Owned* kept = by_mint.find(mint);
    if (!kept) return nullptr;
    Owned taken = std::move(*kept);
    trades -= taken->trades();
    by_mint.erase(mint);
    return taken;
  }
  // Under the mutex: `kept` becomes the newest written. Answers what was
  // dropped for room, for the caller to let go of once the mutex is released.
  std::vector<Owned> put(const std::string& mint, Owned kept) {
    std::vector<Owned> dropped;
    dropped.push_back(take(mint));
    trades += kept->trades();
    if (auto evicted = by_mint.insert_or_assign(mint, std::move(kept))) {
      trades -= evicted->second->trades();
      dropped.push_back(std::move(evicted->second));
    }
    while (trades > kKeptTradesBudget && by_mint.size() > 1) {
      const std::string oldest = by_mint.oldest()->first;
      dropped.push_back(take(oldest));
    }
    return dropped;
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
    KeptFigures::Owned dropped;
    std::lock_guard lock(kept_.mutex);
    if (!succeeded_) dropped = kept_.take(mint_);
    const auto in_flight = kept_.in_flight.find(mint_);
    if (--in_flight->second.calls == 0) kept_.in_flight.erase(in_flight);
  }

  // The record with `tx` taken into the mint's figures or window, which
  // ends the call; none when they cannot take it, and then they are dropped.
  std::optional<records::TokenData> take_in(const database::RawTransaction& tx, const RecordInputs& inputs,
                                   std::int64_t now_ms, ScamDetectionResult& scam) {
    KeptFigures::Owned taken;
    bool alone_so_far = false;
    {
      std::lock_guard lock(kept_.mutex);
      taken = kept_.take(mint_);
      alone_so_far = alone();
    }
    if (!taken) return std::nullopt;
    // Another call beside this one, a record evicted, expired or written by
    // another calculation (unless the stream took it out for this very
    // trade's metadata change), stored trades deleted since, or a trade they
    // cannot take: the stored trades decide.
    const auto cached = token_cache()->get(mint_);
    const bool record_stands = cached ? *cached == taken->record : taken->invalidated_for == tx.signature;
    const bool current = alone_so_far && record_stands && database::raw_trade_deletions() == taken->deletions &&
                         can_take(taken->figures, tx, inputs);
    if (!current) return std::nullopt;
    taken->invalidated_for.reset();
    if (auto* figures = std::get_if<RunningTokenFigures>(&taken->figures)) {
      figures->add(tx);
      taken->record = figures->record(inputs.metadata, inputs.sol_usd_price, now_ms, scam);
    } else {
      auto& window = std::get<TradeWindow>(taken->figures);
      window.add(tx);
      taken->record = window.record(inputs.metadata, inputs.params, inputs.sol_usd_price, now_ms, scam);
    }
    records::TokenData record = taken->record;
    std::vector<KeptFigures::Owned> dropped;
    std::lock_guard lock(kept_.mutex);
    if (alone()) dropped = kept_.put(mint_, std::move(taken));
    succeeded_ = true;
    return record;
  }

  // Ends the call with `record`, calculated from `newest_first`, the stored
  // trades, keeping their figures, or the trades themselves where `figures`
  // could not be kept; nothing is kept of trades read while a deletion of
  // raw trades was under way (no `deletions`).
  void keep(std::optional<RunningTokenFigures> figures, std::vector<database::RawTransaction> newest_first,
            const records::TokenData& record, std::optional<std::uint64_t> deletions) {
    KeptFigures::Owned kept;
    if (deletions) {
      std::variant<RunningTokenFigures, TradeWindow> held =
          figures ? decltype(held)(std::move(*figures)) : decltype(held)(TradeWindow(std::move(newest_first)));
      kept = std::make_unique<Kept>(Kept{std::move(held), record, *deletions});
    }
    std::vector<KeptFigures::Owned> dropped;
    std::lock_guard lock(kept_.mutex);
    if (alone() && kept) {
      dropped = kept_.put(mint_, std::move(kept));
    } else {
      dropped.push_back(kept_.take(mint_));
    }
    succeeded_ = true;
  }

 private:
  // Under the mutex: no other call of the mint was in flight at any time
  // during this one.
  bool alone() const { return kept_.in_flight.at(mint_).started == 1; }

  // Figures need the periods they were taken with and a price they can value at.
  static bool can_take(const std::variant<RunningTokenFigures, TradeWindow>& kept, const database::RawTransaction& tx,
                       const RecordInputs& inputs) {
    if (const auto* figures = std::get_if<RunningTokenFigures>(&kept)) {
      return figures->params() == inputs.params && std::isfinite(inputs.sol_usd_price) &&
             inputs.sol_usd_price > 0.0 && figures->accepts(tx);
    }
    return std::get<TradeWindow>(kept).accepts(tx);
  }

  KeptFigures& kept_ = kept_figures();
  std::string mint_;
  bool succeeded_ = false;
};

}  // namespace

void keep_figures_through_invalidation(const std::string& mint, std::string signature) {
  KeptFigures& kept = kept_figures();
  std::lock_guard lock(kept.mutex);
  KeptFigures::Owned* held = kept.by_mint.find(mint);
  if (!held) return;
  Kept* figures = held->get();
  const auto cached = token_cache()->get(mint);
  figures->invalidated_for = cached && *cached == figures->record ? std::optional(std::move(signature)) : std::nullopt;
}

runtime::Task<runtime::Result<records::TokenData>> record_after_stored_trade(database::RawTransaction tx) {
  RoadCall call(tx.mint);
  const auto pool = pool_token_store_reads();
  if (!pool) co_return runtime::Result<records::TokenData>::failure("Database pool not available");
  auto inputs = co_await read_record_inputs(*pool, tx.mint);
  if (!inputs.ok()) co_return runtime::Result<records::TokenData>::failure(inputs.error());
  ScamDetectionResult scam;
  if (auto record = call.take_in(tx, inputs.value(), runtime::synced_now_ms(), scam)) {
    cache::log_scam_detection(kLog, tx.mint, scam);
    co_return std::move(*record);
  }
  const std::optional<std::uint64_t> deletions = database::raw_trade_deletions();
  auto trades = co_await read_stored_trades(*pool, tx.mint);
  if (!trades.ok()) co_return runtime::Result<records::TokenData>::failure(trades.error());
  const auto& params = inputs.value().params;
  records::TokenData record = build_token_data(inputs.value().metadata, trades.value(), params, inputs.value().sol_usd_price,
                                      runtime::synced_now_ms(), &scam);
  cache::log_scam_detection(kLog, tx.mint, scam);
  auto figures = RunningTokenFigures::of_stored(trades.value(), params);
  call.keep(std::move(figures), std::move(trades.value()), record, deletions);
  co_return record;
}

}  // namespace quorvel::cache
