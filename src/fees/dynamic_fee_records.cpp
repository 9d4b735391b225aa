/*
 * Holds the counters and the cached priority fee that the fee look-ups share. Both live in
 * function-local statics, built on first use, each with its own mutex. The counting functions go
 * through change_stats, which applies a small change under the lock, and the snapshot is copied
 * out under that same lock. Only fresh_priority_fee holds both locks at once.
 */
#include "fees/dynamic_fee_records.hpp"

#include <chrono>
#include <mutex>

namespace quorvel::fees {
namespace {

constexpr std::chrono::seconds kPriorityFeeFreshness{30};

struct StatsRecord {
  std::mutex mutex;
  DynamicFeeStats stats;
};

struct PriorityFeeCache {
  std::mutex mutex;
  double cached_fee_sol = 0.0;
  // Empty until the first store, which tells an unfilled cache from a stored fee of 0.
  std::optional<runtime::Clock::time_point> fetched_at;
};

StatsRecord& stats_record() {
  static StatsRecord record;
  return record;
}

PriorityFeeCache& priority_fee_cache() {
  static PriorityFeeCache cache;
  return cache;
}

// std::mutex is not recursive, so a change must not lead back here or to the snapshot while the
// lock is held.
template <class Change>
void change_stats(Change change) {
  StatsRecord& record = stats_record();
  std::lock_guard lock(record.mutex);
  change(record.stats);
}

// n is the count of values after the new one.
double running_mean(double mean, std::uint64_t n, double value) {
  // With a mean of 2 over 3 values and a new value of 6, n is 4 and the result is (2 * 3 + 6) / 4
  // = 3. n must be at least 1; callers raise their counter first, so the first value becomes the
  // mean itself.
  return (mean * static_cast<double>(n - 1) + value) / static_cast<double>(n);
}

}  // namespace

DynamicFeeStats get_dynamic_fee_stats_snapshot() {
  StatsRecord& record = stats_record();
  std::lock_guard lock(record.mutex);
  return record.stats;
}

namespace fee_records {

void count_network_request() {
  change_stats([](DynamicFeeStats& s) { ++s.network_fee_requests; });
}

void count_network_failure() {
  change_stats([](DynamicFeeStats& s) { ++s.network_fee_failures; });
}

void count_network_success(double fee_sol) {
  change_stats([fee_sol](DynamicFeeStats& s) {
    const std::uint64_t n = ++s.network_fee_successes;
    s.last_network_fee = fee_sol;
    s.avg_network_fee_sol = running_mean(s.avg_network_fee_sol, n, fee_sol);
  });
}

void count_priority_request() {
  change_stats([](DynamicFeeStats& s) { ++s.priority_fee_requests; });
}

void count_priority_failure() {
  change_stats([](DynamicFeeStats& s) { ++s.priority_fee_failures; });
}

void count_priority_success(double fee_sol, double latency_ms) {
  change_stats([fee_sol, latency_ms](DynamicFeeStats& s) {
    // Latency is recorded on success only, so both means can share this n.
    const std::uint64_t n = ++s.priority_fee_successes;
    s.last_priority_fee = fee_sol;
    s.avg_priority_fee_sol = running_mean(s.avg_priority_fee_sol, n, fee_sol);
    s.api_latency_ms = running_mean(s.api_latency_ms, n, latency_ms);
  });
}

std::optional<double> fresh_priority_fee() {
  PriorityFeeCache& cache = priority_fee_cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.fetched_at) return std::nullopt;
  // The cast drops fractions: an age of 29.9 seconds counts as 29 and is still fresh, one of 30.0
  // is not.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(runtime::Clock::now() - *cache.fetched_at);
  if (age >= kPriorityFeeFreshness) return std::nullopt;
  // Takes the statistics lock while the cache lock is held. Other code needing both must lock in
  // this order, or two threads could wait on each other for good.
  change_stats([](DynamicFeeStats& s) { ++s.cache_hits; });
  return cache.cached_fee_sol;
}

void store_priority_fee(double fee_sol) {
  PriorityFeeCache& cache = priority_fee_cache();
  std::lock_guard lock(cache.mutex);
  cache.cached_fee_sol = fee_sol;
  cache.fetched_at = runtime::Clock::now();
}

}  // namespace fee_records
}  // namespace quorvel::fees
