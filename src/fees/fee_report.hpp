#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "fees/dynamic_fee_records.hpp"
#include "fees/dynamic_fees.hpp"
#include "records/fee_breakdown.hpp"
#include "swap/swap_simulation_result.hpp"

// Pieces of the fee diagnostics' reports. Every report is a map with sorted
// keys whose non-finite numbers are written as null.
namespace quorvel::commands::fee_report {

// The fees as a share of the amount put in, in percent; 0 when nothing went in.
double fee_percentage(const trading::FeeBreakdown& breakdown);

// Priority and network lookups together (cache hits not counted), and the
// share of them that succeeded in percent, 0 before any.
std::uint64_t total_lookups(const trading::DynamicFeeStats& stats);
double lookup_success_rate(const trading::DynamicFeeStats& stats);

// True when the pair is the fixed fallback pair, both exactly.
bool is_fallback_pair(const trading::NetworkAndPriorityFees& fees);

// The simulation's own form, or null.
nlohmann::json swap_details(const std::optional<trading::SwapSimulationResult>& simulation);

// The five fee figures, under the names the breakdown gives them.
nlohmann::json fee_parts(const trading::FeeBreakdown& breakdown);

// The fee figures with gross, net and fee percentage.
nlohmann::json priced_amounts(const trading::FeeBreakdown& breakdown);

}  // namespace quorvel::commands::fee_report
