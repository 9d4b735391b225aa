#pragma once

#include <cstdint>
#include <string>

#include "utils/json/fwd.hpp"

namespace quorvel::fees {

// One reading of the fee lookup counters: totals in millionths of a SOL.
struct FeeLookupCounts {
  std::uint32_t helius_success_count = 0;
  std::uint32_t helius_failure_count = 0;
  std::uint64_t helius_total_fees_micro_sol = 0;
  std::uint32_t fallback_count = 0;
  std::uint64_t fallback_total_fees_micro_sol = 0;
  std::uint64_t total_priority_fees_micro_sol = 0;
  std::uint64_t total_network_fees_micro_sol = 0;
  std::uint64_t total_simulation_fees_micro_sol = 0;
  std::uint32_t total_trades_calculated = 0;
};

// Statistics of the fee lookups of the trade fee calculations, in SOL.
struct HeliusFeeStats {
  std::uint32_t helius_success_count = 0;
  std::uint32_t helius_failure_count = 0;
  double helius_total_fees_sol = 0.0;
  double helius_avg_response_time_ms = 0.0;  // not measured
  std::uint32_t fallback_count = 0;
  double fallback_total_fees_sol = 0.0;
  double total_priority_fees_sol = 0.0;
  double avg_priority_fee_sol = 0.0;
  double total_network_fees_sol = 0.0;
  double total_simulation_fees_sol = 0.0;
  double avg_simulation_fee_sol = 0.0;
  std::uint32_t total_trades_calculated = 0;
  double total_fees_all_sources = 0.0;
  double helius_success_rate = 0.0;  // percent of the calculated trades

  // Totals in SOL, averages and the rate per calculated trade (0 before any).
  static HeliusFeeStats from_counts(const FeeLookupCounts& counts);
  std::string to_json() const;
};

void write_json(utils::json::Writer& w, const HeliusFeeStats& stats);

}  // namespace quorvel::fees
