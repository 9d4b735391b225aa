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
namespace quorvel::fees::fee_report {

// The fees as a share of the amount put in, in percent; 0 when nothing went in.
double fee_percentage(const records::FeeBreakdown& breakdown);

// Priority and network lookups together (cache hits not counted), and the
// share of them that succeeded in percent, 0 before any.
std::uint64_t total_lookups(const fees::DynamicFeeStats& stats);
double lookup_success_rate(const fees::DynamicFeeStats& stats);

// True when the pair is the fixed fallback pair, both exactly.
bool is_fallback_pair(const fees::NetworkAndPriorityFees& fees);

// The simulation's own form, or null.
nlohmann::json swap_details(const std::optional<swap::SwapSimulationResult>& simulation);

// The five fee figures, under the names the breakdown gives them.
nlohmann::json fee_parts(const records::FeeBreakdown& breakdown);

// The fee figures with gross, net and fee percentage.
nlohmann::json priced_amounts(const records::FeeBreakdown& breakdown);

}  // namespace quorvel::fees::fee_report
