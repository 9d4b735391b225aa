#pragma once

#include <cstdint>
#include <optional>

#include "runtime/clock.hpp"

// The process-wide request statistics and priority-fee cache of the dynamic
// fee lookups. Each sits behind its own lock, held for a few fields only.
namespace quorvel::fees {

struct DynamicFeeStats {
  std::uint64_t priority_fee_requests = 0;
  std::uint64_t priority_fee_successes = 0;
  std::uint64_t priority_fee_failures = 0;
  std::uint64_t network_fee_requests = 0;
  std::uint64_t network_fee_successes = 0;
  std::uint64_t network_fee_failures = 0;
  double avg_priority_fee_sol = 0.0;
  double avg_network_fee_sol = 0.0;
  double last_priority_fee = 0.0;
  double last_network_fee = 0.0;
  std::uint64_t cache_hits = 0;
  double api_latency_ms = 0.0;
};

DynamicFeeStats get_dynamic_fee_stats_snapshot();

namespace fee_records {

void count_network_request();
void count_network_failure();
void count_network_success(double fee_sol);
void count_priority_request();
void count_priority_failure();
void count_priority_success(double fee_sol, double latency_ms);

// The cached priority fee while fewer than 30 whole seconds have passed since
// it was stored (a hit is counted), else none.
std::optional<double> fresh_priority_fee();
void store_priority_fee(double fee_sol);

}  // namespace fee_records
}  // namespace quorvel::fees
