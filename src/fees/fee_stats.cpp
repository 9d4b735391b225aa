/*
 * Keeps process-wide atomic counters of how fee calculations were answered, by simulation or by
 * estimate, and the fees each kind added up. The count methods advance them, read copies them into
 * a plain record and reset zeroes them, all without a lock.
 */
#include "fees/fee_stats.hpp"

#include "utils/saturating.hpp"

namespace quorvel::fees {

// constinit guarantees initialization at compile time, so other static initializers may already
// count.
constinit FeeStats FEE_STATS;

// Each amount is truncated before it is added, so fractions are lost per event: 0.0000025 SOL
// counts as 2.
std::uint64_t sol_to_millionths(double sol) { return utils::saturating_u64(sol * 1'000'000.0); }

void FeeStats::count_simulation(double total_fee_sol) {
  helius_success_count_.fetch_add(1);
  total_trades_calculated_.fetch_add(1);
  helius_total_fees_micro_sol_.fetch_add(sol_to_millionths(total_fee_sol));
}

void FeeStats::count_calculation(double network_fee_sol, double priority_fee_sol) {
  count_simulation(network_fee_sol + priority_fee_sol);
}

// Failure and fallback counts advance together here. The total from calculate_buy and
// calculate_sell includes the platform fee, while the simulation sum they feed through
// count_calculation holds network and priority fees only.
void FeeStats::count_estimate(double total_fees_sol) {
  helius_failure_count_.fetch_add(1);
  fallback_count_.fetch_add(1);
  total_trades_calculated_.fetch_add(1);
  fallback_total_fees_micro_sol_.fetch_add(sol_to_millionths(total_fees_sol));
}

FeeLookupCounts FeeStats::read() const {
  FeeLookupCounts counts;
  counts.helius_success_count = helius_success_count_.load();
  counts.helius_failure_count = helius_failure_count_.load();
  counts.helius_total_fees_micro_sol = helius_total_fees_micro_sol_.load();
  counts.fallback_count = fallback_count_.load();
  counts.fallback_total_fees_micro_sol = fallback_total_fees_micro_sol_.load();
  counts.total_priority_fees_micro_sol = total_priority_fees_micro_sol_.load();
  counts.total_network_fees_micro_sol = total_network_fees_micro_sol_.load();
  counts.total_simulation_fees_micro_sol = total_simulation_fees_micro_sol_.load();
  counts.total_trades_calculated = total_trades_calculated_.load();
  return counts;
}

void FeeStats::reset() {
  // Two loops are needed because the counts are 32-bit and the sums 64-bit atomics, and one braced
  // list cannot mix pointer types.
  for (auto* count : {&helius_success_count_, &helius_failure_count_, &fallback_count_, &total_trades_calculated_}) {
    count->store(0);
  }
  for (auto* sum : {&helius_total_fees_micro_sol_, &fallback_total_fees_micro_sol_, &total_priority_fees_micro_sol_,
                    &total_network_fees_micro_sol_, &total_simulation_fees_micro_sol_}) {
    sum->store(0);
  }
}

}  // namespace quorvel::fees
