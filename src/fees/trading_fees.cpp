/*
 * Reads and saves the fee settings, previews the fees of a trade, and runs two diagnostic reports
 * on the fee lookups and simulations. Previews and the integration report build a calculator from
 * the stored settings, ask it for a simulated price and, where that fails, mostly fall back to its
 * local estimate. Settings and token prices are read through the published database pool, and a
 * failed read turns into defaults or no value. Saving is stricter: it reports its errors and runs
 * on the pool's write connection.
 */
#include "fees/trading_fees.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_access/published_app.hpp"
#include "cache/token_cache.hpp"
#include "config/env_store.hpp"
#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "fees/dynamic_fee_records.hpp"
#include "fees/dynamic_fees.hpp"
#include "fees/fee_report.hpp"
#include "fees/fees.hpp"
#include "log/log.hpp"
#include "records/token_data.hpp"
#include "swap/sell_token_amount.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"
#include "utils/saturating.hpp"
#include "utils/text.hpp"

namespace quorvel::fees {
namespace {

using nlohmann::json;
using fees::kFallbackNetworkFeeSol;
using fees::kFallbackPriorityFeeSol;
using utils::plain_number;

const logging::Logger kLog{"quorvel_v2_lib::commands::trading_fees"};

// Applies only while no settings can be read; the previews and the integration test pass slippages
// of their own.
constexpr double kDefaultSlippagePercentage = 1.0;
constexpr double kLamportsPerSol = 1'000'000'000.0;
// The previews price every trade at 1 %, whatever slippage is stored.
constexpr double kPreviewSlippagePercentage = 1.0;
// The integration test's two simulated buys, and the price its estimate
// assumes.
constexpr double kQuoteSlippagePercentage = 2.0;
constexpr double kWideSlippagePercentage = 20.0;
// kWideSlippagePercentage as a fraction. The local and the simulated figures of one report both
// assume 20 %, so the two have to change together.
constexpr double kLocalSlippageShare = 0.2;
constexpr double kIntegrationEstimatePrice = 0.001;
using records::kPlatformFeeRate;

// Used as a whole when the stored settings cannot be read.
constexpr config::TradingFees kDefaultFees{kFallbackPriorityFeeSol, kFallbackNetworkFeeSol,
                                             kDefaultSlippagePercentage};

// The radar's live price of the token, when it has one above 0.
runtime::Task<std::optional<double>> cached_token_price(std::string mint) {
  const std::optional<records::TokenData> cached = co_await cache::get_cached_token(std::move(mint));
  // Also refuses NaN.
  if (!cached || !(cached->current_price > 0.0)) co_return std::nullopt;
  co_return cached->current_price;
}

// Turns the SOL value of a sell into a token amount, which needs a price: the cached one first,
// then the stored one. The calculator is borrowed, so the caller has to keep it alive until this
// task has ended.
runtime::Task<runtime::Result<records::FeeBreakdown>> preview_sell(const fees::FeeCalculator& calculator, std::string mint,
                                                          double amount_sol) {
  using Outcome = runtime::Result<records::FeeBreakdown>;
  // Checked first, because otherwise the missing pool would look like an unknown token further
  // down.
  if (!app_access::app_published()) co_return Outcome::failure("Application not initialized");
  // The mint is copied for both price lookups and moved only into the last call that needs it.
  std::optional<double> price = co_await cached_token_price(mint);
  if (!price) {
    price = co_await stored_token_price(mint);
    if (!price) co_return Outcome::failure("Token not found in database");
    // A price of 0 would quote no tokens at all and report that as the fees.
    if (!(*price > 0.0)) co_return Outcome::failure("Token price not available");
  }
  const double tokens = swap::sell_token_amount(amount_sol, *price);
  // The price goes along with the token amount it produced, so an estimate made inside the
  // calculator values the sell at the same price.
  const runtime::Result<fees::FeeCalculation> calculation =
      co_await calculator.calculate_sell_fees_with_helius(std::move(mint), tokens, kPreviewSlippagePercentage, *price);
  if (calculation.ok()) co_return calculation->breakdown;
  // From here on the preview cannot fail: once a price is known, a failed simulation is replaced
  // by the local estimate at that price.
  kLog.warn("⚠️ Helius sell simulation failed, using fallback: {}", calculation.error());
  co_return calculator.estimate_sell_fees(tokens, *price, kPreviewSlippagePercentage);
}

// Success means that the calculator returned a breakdown. That may be its estimate, in which case
// the calculation carries no simulation for swap_details.
json quote_report(const fees::FeeCalculation& calculation) {
  const records::FeeBreakdown& b = calculation.breakdown;
  return {{"success", true},
          {"type", "buy"},
          {"input_amount_sol", b.input_amount_sol},
          {"total_fees_sol", b.total_fees_sol},
          {"net_amount_sol", b.net_amount_sol},
          {"priority_fee_sol", b.priority_fee_sol},
          {"network_fee_sol", b.network_fee_sol},
          {"platform_fee_sol", b.quorvel_platform_fee_sol},
          {"swap_details", fee_report::swap_details(calculation.simulation)}};
}

json local_fees_report(double amount_sol, const fees::NetworkAndPriorityFees& fees) {
  const double platform = amount_sol * kPlatformFeeRate;
  // The slippage is reported beside the total and is not part of it. For 1 SOL with 0.001 priority
  // and 0.0005 network fee, the platform takes 0.005, the total is 0.0065 and the slippage 0.2 *
  // 0.9935 = 0.1987.
  const double total = (platform + fees.priority_fee_sol) + fees.network_fee_sol;
  return {{"total_fees_sol", total},
          {"slippage_impact_sol", kLocalSlippageShare * (amount_sol - total)},
          {"priority_fee_sol", fees.priority_fee_sol},
          {"network_fee_sol", fees.network_fee_sol},
          {"quorvel_platform_fee_sol", platform}};
}

// Serves the simulated result and the estimate alike, so both come out with the same keys; an
// estimate passes no simulation.
json wide_fees_report(const records::FeeBreakdown& breakdown,
                      const std::optional<swap::SwapSimulationResult>& simulation) {
  json report = fee_report::fee_parts(breakdown);
  report["swap_details"] = fee_report::swap_details(simulation);
  return report;
}

// A failed lookup becomes an entry in the report, so one failure does not hide the results of the
// others.
json lookup_report(const runtime::Result<double>& fee, const char* name) {
  if (!fee.ok()) {
    kLog.error("❌ {} FEE FAILED: {}", name, fee.error());
    return {{"success", false}, {"error", fee.error()}};
  }
  kLog.debug("✅ {} FEE SUCCESS: {} SOL", name, plain_number(*fee));
  // A plain cast of a double outside the integer's range would be undefined, hence the saturating
  // conversion. 0.000005 SOL are 5,000 lamports.
  return {{"success", true}, {"fee_sol", *fee}, {"fee_lamports", utils::saturating_u64(*fee * kLamportsPerSol)}};
}

json combined_report(const fees::NetworkAndPriorityFees& fees) {
  const double p = fees.priority_fee_sol;
  const double n = fees.network_fee_sol;
  // The combined lookup returns plain numbers without an error, so getting exactly the fallback
  // values is the only sign of failure that can be seen here.
  if (fee_report::is_fallback_pair(fees)) {
    return {{"success", false}, {"error", "API returned fallback values"}};
  }
  // A saving is the fallback minus the looked-up fee: positive when the lookup is cheaper,
  // negative when it is dearer.
  return {{"success", true},
          {"priority_fee_sol", p},
          {"network_fee_sol", n},
          {"total_dynamic_fees_sol", p + n},
          {"vs_fallback",
           {{"priority_savings_sol", kFallbackPriorityFeeSol - p},
            {"network_savings_sol", kFallbackNetworkFeeSol - n},
            {"total_savings_sol", (kFallbackPriorityFeeSol + kFallbackNetworkFeeSol) - (p + n)}}}};
}

json stats_report(const DynamicFeeStats& stats) {
  return {{"total_requests", fee_report::total_lookups(stats)},
          {"cache_hits", stats.cache_hits},
          {"success_rate", fee_report::lookup_success_rate(stats)}};
}

// The stored configuration with the fees replaced, in one job of the write
// worker's connection.
runtime::Status save_fees_on(database::Database& db, const config::TradingFees& fees) {
  // Reading first keeps the other settings: only the three fee fields are replaced. Doing both in
  // one job leaves no gap on this connection in which another job could change the configuration.
  runtime::Result<std::optional<config::GlobalTradingConfig>> stored = db.get_global_trading_config();
  // Stops before the save. Going on with a default configuration would overwrite the settings that
  // could not be read.
  if (!stored.ok()) return runtime::Status::failure("Failed to get config: " + stored.error());
  // No stored configuration is not an error; the first save starts from the defaults.
  config::GlobalTradingConfig config = stored->value_or(config::GlobalTradingConfig{});
  config.priority_fee_sol = fees.priority_fee_sol;
  config.network_fee_sol = fees.network_fee_sol;
  config.slippage_percentage = fees.slippage_percentage;
  const runtime::Status saved = db.save_global_trading_config(config);
  if (!saved.ok()) return runtime::Status::failure("Failed to save config: " + saved.error());
  return runtime::Status{};
}

}  // namespace

// Gives none when there is no pool, the read fails or the token is unknown; the caller cannot tell
// these apart. The price is returned as stored and may be 0, so callers have to check it before
// dividing by it.
runtime::Task<std::optional<double>> stored_token_price(std::string mint) {
  std::optional<double> price;
  // Writes through references to this coroutine's own variables. They stay valid because the read
  // is awaited below, before this coroutine returns.
  auto read = [&price, &mint](std::shared_ptr<database::DatabasePool> pool) -> runtime::Task<void> {
    if (!pool) co_return;
    const runtime::Result<std::optional<records::TokenData>> token =
        co_await pool->get_live_token_data_by_mint(std::move(mint), std::nullopt);
    if (!token.ok() || !token->has_value()) co_return;
    price = (*token)->current_price;
  };
  (void)co_await app_access::with_published_pool(std::move(read));
  co_return price;
}

// Has no way to report an error: without a pool, a successful read or a stored configuration, the
// caller gets kDefaultFees.
runtime::Task<config::TradingFees> get_fee_settings() {
  config::TradingFees fees = kDefaultFees;
  auto read = [&fees](std::shared_ptr<database::DatabasePool> pool) -> runtime::Task<void> {
    if (!pool) co_return;
    const runtime::Result<std::optional<config::GlobalTradingConfig>> stored = co_await pool->get_global_trading_config();
    if (!stored.ok() || !stored->has_value()) co_return;
    const config::GlobalTradingConfig& config = **stored;
    // The three values are replaced together, so stored and default fees are not mixed.
    fees = config::TradingFees{config.priority_fee_sol, config.network_fee_sol, config.slippage_percentage};
  };
  (void)co_await app_access::with_published_pool(std::move(read));
  co_return fees;
}

runtime::Task<fees::FeeCalculator> fee_calculator_from_settings() {
  // Read anew for each calculator, so saved settings reach the next one built, while an existing
  // calculator keeps the values it started with.
  const config::TradingFees fees = co_await get_fee_settings();
  co_return fees::FeeCalculator{fees::DynamicFeeCalculator(), fees.priority_fee_sol, fees.network_fee_sol,
                                   fees.slippage_percentage};
}

std::optional<std::string> configured_helius_rpc_url() {
  std::optional<std::string> rpc_url = config::EnvStore::get("HELIUS_RPC_URL");
  // A value that is not valid UTF-8 is treated as if it were not set. Whether the text is a usable
  // URL is not checked here.
  if (!rpc_url || !utils::is_valid_utf8(*rpc_url)) return std::nullopt;
  return rpc_url;
}

runtime::Task<runtime::Status> save_trading_fees_config(config::TradingFees fees) {
  const app_access::PublishedPool published = co_await app_access::published_pool();
  // This shared pointer keeps the pool alive while the save is awaited.
  const std::shared_ptr<database::DatabasePool> pool = published.pool;
  if (!pool) co_return runtime::Status::failure("App not initialized");
  // The save starts with its read: a job never run is a read that failed.
  constexpr database::PoolTexts kReadFailed{"Failed to get config: Database pool disconnected",
                                            "Failed to get config: Database operation cancelled"};
  // The fees are captured by value, so the job holds its own copy whenever it runs. A failure
  // inside save_fees_on comes back as this function's status.
  co_return co_await pool->with_connection<void>(pool->write_tx(), kReadFailed,
                                                 [fees](database::Database& db) { return save_fees_on(db, fees); });
}

// Tries the priority, network and combined lookups one after another. Only a missing URL makes the
// call itself fail; later failures are recorded in the report.
runtime::Task<runtime::Result<json>> test_dynamic_fee_system() {
  std::optional<std::string> rpc_url = configured_helius_rpc_url();
  if (!rpc_url) co_return runtime::Result<json>::failure(kHeliusUrlMissing);
  const fees::DynamicFeeCalculator calculator(std::move(*rpc_url));
  kLog.debug("🧪 TESTING DYNAMIC FEE SYSTEM");

  const runtime::Result<double> priority = co_await calculator.get_priority_fee();
  json report{{"priority_fee_test", lookup_report(priority, "PRIORITY")}};
  const runtime::Result<double> network = co_await calculator.get_network_fee({});
  report["network_fee_test"] = lookup_report(network, "NETWORK");
  const fees::NetworkAndPriorityFees combined = co_await calculator.fetch_network_and_priority_fees();
  report["combined_fees_test"] = combined_report(combined);
  // Taken last, after the lookups above have ended.
  report["system_stats"] = stats_report(get_dynamic_fee_stats_snapshot());
  co_return report;
}

runtime::Task<runtime::Result<records::FeeBreakdown>> calculate_trade_fees_with_jupiter(std::string mint, double amount_sol,
                                                                               bool is_buy) {
  // Lives in this coroutine until its end, which preview_sell relies on as it only borrows the
  // calculator.
  const fees::FeeCalculator calculator = co_await fee_calculator_from_settings();
  if (!is_buy) {
    // A sell can return an error, because it needs a price to find its token amount. A buy starts
    // from SOL and ends below in either a priced breakdown or an estimate.
    runtime::Result<records::FeeBreakdown> sold = co_await preview_sell(calculator, std::move(mint), amount_sol);
    co_return sold;
  }
  const runtime::Result<fees::FeeCalculation> calculation =
      co_await calculator.calculate_buy_fees_with_helius(std::move(mint), amount_sol, kPreviewSlippagePercentage);
  if (calculation.ok()) co_return calculation->breakdown;
  kLog.warn("⚠️ Helius simulation failed, using fallback: {}", calculation.error());
  // No token price is known on this path, so the estimate is made at a price of 0, as the
  // calculator itself does when the wallet lacks the token's account.
  co_return calculator.estimate_buy_fees(amount_sol, 0.0, kPreviewSlippagePercentage);
}

// Reports three views of one buy: a simulation at 2 % slippage, a local calculation, and a
// simulation at 20 %. A failed simulation does not end the report.
runtime::Task<json> test_jupiter_integration(std::string mint, double amount_sol) {
  const fees::FeeCalculator first = co_await fee_calculator_from_settings();
  kLog.debug("🧪 TESTING HELIUS INTEGRATION - Mint: {}, Amount: {} SOL", utils::printable(mint),
             plain_number(amount_sol));
  json report;
  // The mint is copied here because the second simulation still needs it and takes it by move.
  const runtime::Result<fees::FeeCalculation> quoted =
      co_await first.calculate_buy_fees_with_helius(mint, amount_sol, kQuoteSlippagePercentage);
  if (quoted.ok()) {
    kLog.debug("✅ HELIUS BUY SIMULATION SUCCESS");
    report["jupiter_quote"] = quote_report(*quoted);
  } else {
    kLog.error("❌ HELIUS BUY SIMULATION FAILED: {}", quoted.error());
    // This part shows the error itself, whereas the simulation at 20 % below is replaced by an
    // estimate when it fails.
    report["jupiter_quote"] = {{"success", false}, {"error", quoted.error()}};
  }

  // The settings are read a second time, so a save made during the first simulation shows in the
  // rest of the report. The local and the 20 % figures share this calculator and therefore the
  // same fees.
  const fees::FeeCalculator second = co_await fee_calculator_from_settings();
  report["local_fees"] = local_fees_report(amount_sol, second.get_current_fees());
  const runtime::Result<fees::FeeCalculation> wide =
      co_await second.calculate_buy_fees_with_helius(std::move(mint), amount_sol, kWideSlippagePercentage);
  if (wide.ok()) {
    report["helius_fees"] = wide_fees_report(wide->breakdown, wide->simulation);
  } else {
    kLog.warn("⚠️ Helius simulation failed in debug: {}", wide.error());
    // The estimate needs a token price and none is looked up here, so the assumed 0.001 is used.
    report["helius_fees"] = wide_fees_report(
        second.estimate_buy_fees(amount_sol, kIntegrationEstimatePrice, kWideSlippagePercentage), std::nullopt);
  }
  co_return report;
}

}  // namespace quorvel::fees
