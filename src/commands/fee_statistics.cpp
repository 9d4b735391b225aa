/*
 * Builds JSON reports from three sources: the process-wide counters of the fee calculations, the
 * statistics of the fee lookups, and the summary of real fees paid. The plain reports take one
 * reading and derive their figures from it. The lookup test first performs its lookups and then
 * reads the statistics, and the quick report awaits the summary before condensing it.
 */
#include "commands/fee_statistics.hpp"

#include "commands/real_fees.hpp"
#include "fees/dynamic_fee_records.hpp"
#include "fees/dynamic_fees.hpp"
#include "fees/fee_report.hpp"
#include "fees/fee_stats.hpp"
#include "fees/helius_fee_stats.hpp"
#include "fees/trading_fees.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using fees::kFallbackPriorityFeeSol;

// The result carries no origin, so the source is read off the value: a fee exactly equal to the
// fallback constant is reported as "fallback", any other as "helius_api". A failed result names
// the fallback fee beside the error.
json priority_fee_test(const runtime::Result<double>& fee) {
  if (!fee.ok()) return {{"success", false}, {"error", fee.error()}, {"fallback_fee", kFallbackPriorityFeeSol}};
  return {{"success", true},
          {"priority_fee_sol", *fee},
          {"source", *fee == kFallbackPriorityFeeSol ? "fallback" : "helius_api"}};
}

}  // namespace

json get_fee_debug_stats() {
  // The counters are read once and the rates, averages and totals come from that reading, so later
  // trades cannot mix into one report.
  const fees::HeliusFeeStats s = fees::HeliusFeeStats::from_counts(fees::FEE_STATS.read());
  return {{"avg_priority_fee_sol", s.avg_priority_fee_sol},
          {"fallback_count", s.fallback_count},
          {"fallback_total_fees_sol", s.fallback_total_fees_sol},
          {"helius_failure_count", s.helius_failure_count},
          {"helius_success_count", s.helius_success_count},
          {"helius_success_rate", s.helius_success_rate},
          {"helius_total_fees_sol", s.helius_total_fees_sol},
          {"simulation_mode", true},
          {"total_fees_all_sources", s.total_fees_all_sources},
          {"total_network_fees_sol", s.total_network_fees_sol},
          {"total_priority_fees_sol", s.total_priority_fees_sol},
          {"total_trades_calculated", s.total_trades_calculated}};
}

std::string reset_fee_stats() {
  // The counters are shared by the whole process, so this affects every reader of FEE_STATS, not
  // just the caller.
  fees::FEE_STATS.reset();
  return "Fee statistics reset successfully";
}

runtime::Result<json> get_dynamic_fee_stats() {
  // Checked before the snapshot: without the URL the caller gets an error, not a report, even if
  // statistics exist.
  if (!fees::configured_helius_rpc_url()) return runtime::Error{fees::kHeliusUrlMissing};
  // Both derived values, total_requests and success_rate, are computed from this one snapshot and
  // so agree with the counts beside them.
  const fees::DynamicFeeStats s = fees::get_dynamic_fee_stats_snapshot();
  return json{{"api_calls",
               {{"priority_fee_requests", s.priority_fee_requests},
                {"priority_fee_successes", s.priority_fee_successes},
                {"priority_fee_failures", s.priority_fee_failures},
                {"network_fee_requests", s.network_fee_requests},
                {"network_fee_successes", s.network_fee_successes},
                {"network_fee_failures", s.network_fee_failures},
                {"cache_hits", s.cache_hits},
                {"total_requests", fees::fee_report::total_lookups(s)}}},
              {"performance", {{"api_latency_ms", s.api_latency_ms}, {"success_rate", fees::fee_report::lookup_success_rate(s)}}},
              {"fees",
               {{"avg_priority_fee_sol", s.avg_priority_fee_sol},
                {"avg_network_fee_sol", s.avg_network_fee_sol},
                {"last_priority_fee", s.last_priority_fee},
                {"last_network_fee", s.last_network_fee}}}};
}

runtime::Task<json> test_dynamic_fee_api() {
  const fees::DynamicFeeCalculator calculator;
  // The two lookups run one after the other, not in parallel. A failure of this one is written
  // into the report and does not stop the second.
  const runtime::Result<double> priority = co_await calculator.get_priority_fee();
  json report{{"priority_fee_test", priority_fee_test(priority)}};
  const fees::NetworkAndPriorityFees combined = co_await calculator.fetch_network_and_priority_fees();
  report["combined_fees"] = {{"priority_fee_sol", combined.priority_fee_sol},
                             {"network_fee_sol", combined.network_fee_sol}};
  // Must stay after both awaits, so that the snapshot is taken once the lookups have finished.
  const fees::DynamicFeeStats s = fees::get_dynamic_fee_stats_snapshot();
  report["api_stats"] = {{"priority_fee_requests", s.priority_fee_requests},
                         {"priority_fee_successes", s.priority_fee_successes},
                         {"priority_fee_failures", s.priority_fee_failures},
                         {"cache_hits", s.cache_hits},
                         {"avg_priority_fee_sol", s.avg_priority_fee_sol},
                         {"api_latency_ms", s.api_latency_ms}};
  co_return report;
}

runtime::Task<runtime::Result<json>> get_quick_fee_stats() {
  const runtime::Result<fees::RealFeesSummary> summary = co_await compute_real_fees_summary();
  // A failed summary is passed on as an error, so zeros in the report mean computed zeros.
  if (!summary.ok()) co_return runtime::Error{summary.error()};
  // The average percentage is the plain mean of the buy and sell averages, not weighted by volume:
  // 1.0 and 2.0 give 1.5 however the volume is split. One trade with Jupiter data is enough for
  // has_real_data.
  co_return json{{"total_fees_sol", summary->total_fees_sol},
                 {"total_buy_fees_sol", summary->total_buy_fees_sol},
                 {"total_sell_fees_sol", summary->total_sell_fees_sol},
                 {"total_volume_sol", summary->total_volume_sol},
                 {"average_fee_pct", (summary->average_buy_fee_pct + summary->average_sell_fee_pct) * 0.5},
                 {"has_real_data", summary->total_trades_with_jupiter_data > 0},
                 {"trades_with_data", summary->total_trades_with_jupiter_data},
                 {"total_trades", summary->total_trades}};
}

}  // namespace quorvel::commands
