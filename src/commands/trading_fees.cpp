/*
 * Reads the user's fee settings and runs a live check of the dynamic fee look-ups. The settings
 * path goes from the global application to its pool to the stored row, and drops to fixed defaults
 * at whichever step has nothing to give. The check runs its look-ups in sequence against one
 * calculator and turns each outcome, failures included, into a section of a JSON report.
 */
#include "commands/trading_fees.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/global_app.hpp"
#include "app/log.hpp"
#include "database/pool/database_pool.hpp"
#include "modules/env_store.hpp"
#include "trading/dynamic_fee_records.hpp"
#include "trading/dynamic_fees.hpp"
#include "utils/plain_number.hpp"
#include "utils/saturating.hpp"
#include "utils/text.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using trading::kFallbackNetworkFeeSol;
using trading::kFallbackPriorityFeeSol;
using utils::plain_number;

const logging::Logger kLog{"quorvel_v2_lib::commands::trading_fees"};

constexpr double kDefaultSlippagePercentage = 1.0;
// One SOL is 10^9 lamports, so a fee of 0.00005 SOL is reported as 50,000 lamports.
constexpr double kLamportsPerSol = 1'000'000'000.0;

constexpr strategy::TradingFees kDefaultFees{kFallbackPriorityFeeSol, kFallbackNetworkFeeSol,
                                             kDefaultSlippagePercentage};

// Keeps two outcomes apart: a failure means no pool or a failed query, while a success holding an
// empty optional means that no row is stored. The guard lives to the end of the coroutine, so the
// application stays locked during the query as well.
runtime::Task<Result<std::optional<strategy::GlobalTradingConfig>>> read_stored_config(const app::SharedApp& app) {
  using Outcome = Result<std::optional<strategy::GlobalTradingConfig>>;
  auto guard = co_await app->lock();
  const std::shared_ptr<database::DatabasePool> pool = guard->db_pool;
  if (!pool) co_return Outcome::failure(database::kPoolNotAvailable);
  co_return co_await pool->get_global_trading_config();
}

// A failed look-up becomes a report section instead of an error, which lets the remaining look-ups
// still run.
json lookup_report(const Result<double>& fee, const char* name) {
  if (!fee.ok()) {
    kLog.error("❌ {} FEE FAILED: {}", name, fee.error());
    return {{"success", false}, {"error", fee.error()}};
  }
  kLog.debug("✅ {} FEE SUCCESS: {} SOL", name, plain_number(*fee));
  return {{"success", true}, {"fee_sol", *fee}, {"fee_lamports", utils::saturating_u64(*fee * kLamportsPerSol)}};
}

// The combined fetch gives bare figures with no error, so a failure is recognised by both fees
// equalling the fallbacks exactly. One matching fee alone still counts as success. Savings are
// fallback minus live fee: a live priority fee of 0.00002 SOL against 0.00005 saves 0.00003, and a
// dearer one gives a negative number.
json combined_report(const trading::NetworkAndPriorityFees& fees) {
  const double p = fees.priority_fee_sol;
  const double n = fees.network_fee_sol;
  if (p == kFallbackPriorityFeeSol && n == kFallbackNetworkFeeSol) {
    return {{"success", false}, {"error", "API returned fallback values"}};
  }
  return {{"success", true},
          {"priority_fee_sol", p},
          {"network_fee_sol", n},
          {"total_dynamic_fees_sol", p + n},
          {"vs_fallback",
           {{"priority_savings_sol", kFallbackPriorityFeeSol - p},
            {"network_savings_sol", kFallbackNetworkFeeSol - n},
            {"total_savings_sol", (kFallbackPriorityFeeSol + kFallbackNetworkFeeSol) - (p + n)}}}};
}

json stats_report(const trading::DynamicFeeStats& stats) {
  const std::uint64_t requests = stats.priority_fee_requests + stats.network_fee_requests;
  const std::uint64_t successes = stats.priority_fee_successes + stats.network_fee_successes;
  // Without requests the rate is 0, which avoids dividing by zero. With 3 priority and 1 network
  // requests of which 2 and 1 succeeded, it is 3 / 4 * 100 = 75.
  const double success_rate =
      requests == 0 ? 0.0 : static_cast<double>(successes) / static_cast<double>(requests) * 100.0;
  return {{"total_requests", requests}, {"cache_hits", stats.cache_hits}, {"success_rate", success_rate}};
}

}  // namespace

runtime::Task<strategy::TradingFees> get_fee_settings() {
  const std::optional<app::SharedApp> app = app::get_global_app();
  if (!app) co_return kDefaultFees;
  const Result<std::optional<strategy::GlobalTradingConfig>> stored = co_await read_stored_config(*app);
  if (!stored.ok() || !stored->has_value()) co_return kDefaultFees;
  const strategy::GlobalTradingConfig& config = **stored;
  co_return strategy::TradingFees{config.priority_fee_sol, config.network_fee_sol, config.slippage_percentage};
}

runtime::Task<Result<json>> test_dynamic_fee_system() {
  std::optional<std::string> rpc_url = modules::EnvStore::get("HELIUS_RPC_URL");
  if (!rpc_url || !utils::is_valid_utf8(*rpc_url)) {
    co_return Result<json>::failure("HELIUS_RPC_URL not configured in environment");
  }
  const trading::DynamicFeeCalculator calculator(std::move(*rpc_url));
  kLog.debug("🧪 TESTING DYNAMIC FEE SYSTEM");

  const Result<double> priority = co_await calculator.get_priority_fee();
  json report{{"priority_fee_test", lookup_report(priority, "PRIORITY")}};
  const Result<double> network = co_await calculator.get_network_fee({});
  report["network_fee_test"] = lookup_report(network, "NETWORK");
  const trading::NetworkAndPriorityFees combined = co_await calculator.fetch_network_and_priority_fees();
  report["combined_fees_test"] = combined_report(combined);
  // Taken after the look-ups, so that whatever they added to the statistics is in the report.
  report["system_stats"] = stats_report(trading::get_dynamic_fee_stats_snapshot());
  co_return report;
}

}  // namespace quorvel::commands
