#pragma once

#include <atomic>
#include <cstdint>

#include "fees/helius_fee_stats.hpp"

namespace quorvel::fees {

// SOL as whole millionths, the unit of the fee sums: truncated toward zero,
// NaN and negatives 0, 2^64 millionths or more the largest value.
std::uint64_t sol_to_millionths(double sol);

// Counters over the fee calculations. Each advance is one lock-free addition
// per counter, wrapping on overflow; a reader or a reset may see one event's
// counters half advanced.
class FeeStats {
 public:
  constexpr FeeStats() = default;
  FeeStats(const FeeStats&) = delete;
  FeeStats& operator=(const FeeStats&) = delete;

  // A swap simulation that succeeded, with its total fee.
  void count_simulation(double total_fee_sol);
  // A fee calculation built from a simulation, with that simulation's fees.
  void count_calculation(double network_fee_sol, double priority_fee_sol);
  // A fee calculation answered by its estimate, with the estimate's total.
  void count_estimate(double total_fees_sol);

  FeeLookupCounts read() const;
  void reset();

 private:
  std::atomic<std::uint32_t> helius_success_count_{0};
  std::atomic<std::uint32_t> helius_failure_count_{0};
  std::atomic<std::uint32_t> fallback_count_{0};
  std::atomic<std::uint32_t> total_trades_calculated_{0};
  std::atomic<std::uint64_t> helius_total_fees_micro_sol_{0};
  std::atomic<std::uint64_t> fallback_total_fees_micro_sol_{0};
  // Nothing advances these three; they are read and reset with the others.
  std::atomic<std::uint64_t> total_priority_fees_micro_sol_{0};
  std::atomic<std::uint64_t> total_network_fees_micro_sol_{0};
  std::atomic<std::uint64_t> total_simulation_fees_micro_sol_{0};
};

// The process's fee counters: zero at start, never stored.
extern constinit FeeStats FEE_STATS;

}  // namespace quorvel::fees
