/*
 * Rehearses a token buy from spread check to fee figures. The steps feed one another: the spread
 * check must pass before a quote is fetched, the swap is built from that quote, and the built
 * transaction is what the RPC provider simulates. A refusal or error in the first three ends the
 * buy with an error text, while a failed simulation only has its result replaced by an estimate.
 * The last part turns the quoted output and the fee into token, price and SOL figures and packs
 * them with the raw pieces into one answer.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "fees/dynamic_fees.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "swap/jupiter/jupiter_client.hpp"
#include "swap/lamports_member.hpp"
#include "swap/simulation_wallet.hpp"
#include "trading/orders/buy_spread_gate.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::trading {
namespace {

using nlohmann::json;
using swap::jupiter::JupiterQuote;

const logging::Logger kLog{"quorvel_v2_lib::commands::real_trading_jupiter"};

constexpr std::uint32_t kQuoteSlippageBps = 500;
constexpr std::uint64_t kBaseFeeLamports = 5'000;
constexpr std::uint64_t kEstimatedFeeLamports = 15'000;  // base fee and a priority allowance
// Every token is counted in 10^-9 units, whatever its decimals.
constexpr double kUnitsPerToken = 1e9;
constexpr double kLamportsPerSol = 1e9;

std::string spread_too_high(double percent, double threshold, double loss_sol) {
  return fmt::format(
      "🚫 SIMULATION BLOCKED: Spread too high ({:.2f}%) exceeds maximum allowed ({:.1f}%) - You would lose {:.6f} SOL "
      "({:.2f}%) instantly. This token is unsafe to trade.",
      percent, threshold, loss_sol, percent);
}

// Passed to the spread gate so that its messages speak of a simulation; the refusal text comes
// from the function above.
constexpr SpreadGateWording kSimulationWording{"SIMULATION-BUY", "SIMULATION", "simulation", "simulate",
                                               "simulate trade", spread_too_high};

// Falls back to the default maximum both when there is no pool and when nothing is stored, so a
// missing setting does not switch the check off.
runtime::Task<double> max_spread_threshold() {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return kDefaultMaxSpreadPercent;
  const std::optional<double> stored = co_await stored_max_spread(*pool);
  co_return stored.value_or(kDefaultMaxSpreadPercent);
}

// Text from a provider may hold invalid UTF-8; it is replaced, because the default handler would
// throw out of a log call.
std::string pretty(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

// What a failed simulation leaves: the build's priority fee on top of the
// base fee, or an allowance for both.
json estimated_simulation(const std::string& error, std::optional<std::uint64_t> priority_lamports) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  // A build that reports 20000 lamports of priority fee gives 25000 with the base fee; one that
  // reports none gives the flat 15000. The comparison comes before the addition, as the unsigned
  // sum could otherwise wrap round to a tiny fee.
  const std::uint64_t fee = !priority_lamports                          ? kEstimatedFeeLamports
                            : *priority_lamports > kMost - kBaseFeeLamports ? kMost
                                                                            : *priority_lamports + kBaseFeeLamports;
  // Uses the same `fee` key that the buy reads from a successful simulation, so both results go
  // through the same code afterwards. The error survives in `logs`.
  return {{"fee", fee}, {"logs", json::array({fmt::format("Helius simulation failed: {} - using estimated fees", error)})}};
}

json quote_summary(const JupiterQuote& quote) {
  return {{"in_amount", quote.inAmount},
          {"other_amount_threshold", quote.otherAmountThreshold},
          {"out_amount", quote.outAmount},
          {"price_impact_pct", quote.priceImpactPct},
          {"slippage_bps", quote.slippageBps},
          {"swap_mode", quote.swapMode}};
}

}  // namespace

runtime::Task<runtime::Result<json>> execute_simulation_buy(std::string mint, std::string symbol, std::string, double amount_sol,
                                                   double current_price) {
  using Answer = runtime::Result<json>;
  kLog.info("🎭 [SIMULATION-BUY] {} ({}) - Amount: {} SOL (NO REAL EXECUTION)", symbol, mint,
            utils::plain_number(amount_sol));
  // Written as a negation so that NaN is refused too: `amount_sol <= 0.0` would be false for it
  // and let it through.
  if (!(amount_sol > 0.0)) co_return Answer::failure("Amount must be positive");

  kLog.info("🛡️ [SIMULATION-BUY] Running spread check before execution...");
  const double threshold = co_await max_spread_threshold();
  // An unset wallet fails the spread check as an invalid taker.
  const std::string wallet = swap::simulation_wallet_address().value_or("");
  const swap::jupiter_ultra::UltraHttpClient ultra = swap::jupiter_ultra::create_ultra_http_client();
  // Comes before the quote, so a refused token costs no quote, swap build or simulation.
  const runtime::Status spread = co_await pass_spread_gate(ultra, mint, amount_sol, wallet, threshold, kSimulationWording);
  if (!spread.ok()) co_return Answer::failure(spread.error());

  const swap::jupiter::JupiterClient swap_api;
  kLog.info("📊 [SIMULATION-BUY] Fetching quote from Jupiter Quote API v6...");
  const runtime::Result<JupiterQuote> quote = co_await swap_api.get_buy_quote(mint, amount_sol, kQuoteSlippageBps);
  if (!quote.ok()) {
    kLog.error("❌ [SIMULATION-BUY] Failed to get quote: {}", quote.error());
    co_return Answer::failure("Failed to get Jupiter quote: " + quote.error());
  }
  kLog.info("✅ [SIMULATION-BUY] Quote received - Output: {} tokens", quote->outAmount);

  const auto built = co_await swap_api.get_swap_transaction(*quote, wallet, true);
  if (!built.ok()) {
    kLog.error("❌ [SIMULATION-BUY] Failed to build transaction: {}", built.error());
    co_return Answer::failure("Failed to build swap transaction: " + built.error());
  }
  kLog.info("✅ [SIMULATION-BUY] Transaction built successfully from Jupiter");
  // The level is asked first because the pretty JSON would be built as an argument even if the
  // line were then dropped.
  if (logging::enabled(logging::Level::Info)) {
    kLog.info("📋 [SIMULATION-BUY] Jupiter Quote Response: {}", quote->to_pretty_json().value_or(""));
  }

  kLog.info("📡 [SIMULATION-BUY] Calling Helius simulateTransaction...");
  const fees::DynamicFeeCalculator calculator;
  const runtime::Result<json> simulated = co_await calculator.simulate_transaction_helius(built->swapTransaction);
  json simulation;
  if (simulated.ok()) {
    kLog.info("✅ [SIMULATION-BUY] Helius simulation successful!");
    if (logging::enabled(logging::Level::Info)) kLog.info("📋 [SIMULATION-BUY] Helius Response: {}", pretty(*simulated));
    simulation = *simulated;
  } else {
    kLog.warn("⚠️ [SIMULATION-BUY] Helius simulation failed (using fallback): {}", simulated.error());
    simulation = estimated_simulation(simulated.error(), built->prioritizationFeeLamports);
  }

  // An output that does not parse counts as 0 tokens, which sends the price below to its fallback
  // instead of failing the buy.
  const std::uint64_t raw_out = utils::parse_u64(quote->outAmount).value_or(0);
  const double tokens_bought = static_cast<double>(raw_out) / kUnitsPerToken;
  // SOL spent per token received: 0.5 SOL for a raw output of 2500000000, or 2.5 tokens, gives
  // 0.2. With no tokens the division would be by zero, so the caller's price stands in. The
  // network fee is not part of this price.
  const double effective_price = tokens_bought > 0.0 ? amount_sol / tokens_bought : current_price;
  // Has to be read before `simulation` is moved into the answer. Without a usable `fee` the base
  // fee counts: 5000 lamports, or 0.000005 SOL.
  const std::uint64_t fee_lamports = swap::lamports_member(simulation, "fee").value_or(kBaseFeeLamports);
  const double fee_sol = static_cast<double>(fee_lamports) / kLamportsPerSol;
  json answer{{"calculated_values",
               {{"amount_sol", amount_sol},
                {"effective_price", effective_price},
                {"helius_fee_sol", fee_sol},
                {"tokens_bought", tokens_bought}}},
              {"helius_simulation", std::move(simulation)},
              {"jupiter_quote", quote_summary(*quote)},
              {"signature", fmt::format("SIM_{}", runtime::synced_now_ms())},
              {"simulation_mode", true},
              {"success", true}};
  kLog.info("✅ [SIMULATION-BUY] Complete - Got {} tokens at effective price {} SOL", utils::plain_number(tokens_bought),
            utils::plain_number(effective_price));
  kLog.info("📋 [SIMULATION-BUY] Full response for DB storage (Jupiter Quote + Helius Simulation):");
  if (logging::enabled(logging::Level::Info)) kLog.info("{}", pretty(answer));
  co_return answer;
}

}  // namespace quorvel::trading
