// One swap priced off-chain: quote, swap build and the RPC provider's
// simulation.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fees/dynamic_fees.hpp"
#include "fees/fee_stats.hpp"
#include "log/log.hpp"
#include "swap/jupiter/jupiter_client.hpp"
#include "swap/lamports_member.hpp"
#include "swap/simulation_wallet.hpp"
#include "swap/swap_amounts.hpp"
#include "utils/console_line.hpp"
#include "utils/json/string_values.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::fees {
namespace {

using nlohmann::json;
using utils::plain_number;

const logging::Logger kLog{"quorvel_v2_lib::trading::dynamic_fees"};

// Has to agree with kLamportsPerSol: nine decimals are 1,000,000,000 lamports to one SOL.
constexpr std::uint8_t kSolDecimals = 9;
constexpr double kLamportsPerSol = 1'000'000'000.0;
// Stands in for the total when the simulation names no fee. It equals the base fee, so without any
// priority figure the split is 0 priority and 5,000 network.
constexpr std::uint64_t kDefaultSimulationFeeLamports = 5'000;
constexpr std::uint64_t kBaseFeeLamports = 5'000;

// Printed on standard output and logged.
template <class... A>
void announce(fmt::format_string<A...> format, A&&... args) {
  // Formatted once, so that console and log get the same text. The log call below passes it as an
  // argument, because braces inside the text must not be read as a format again.
  const std::string line = fmt::format(format, std::forward<A>(args)...);
  utils::print_console_line(line);
  kLog.info("{}", line);
}

struct Fees {
  double total_sol = 0.0;
  double priority_sol = 0.0;
  double network_sol = 0.0;
};

// The simulation's fee is the total; its priority share comes from the
// simulation, else the swap build, else what exceeds the base fee.
Fees simulation_fees(const json& simulation, std::optional<std::uint64_t> build_priority_lamports) {
  // With a fee of 12,000 and no priority figure from either source, the priority share is 12,000 -
  // 5,000 = 7,000 lamports and the network share 5,000.
  const std::uint64_t fee = swap::lamports_member(simulation, "fee").value_or(kDefaultSimulationFeeLamports);
  // The comparison keeps the unsigned subtraction from wrapping: a fee below 5,000 lamports leaves
  // a priority share of 0.
  const std::uint64_t priority = swap::lamports_member(simulation, "prioritizationFee")
                                     .value_or(build_priority_lamports.value_or(
                                         fee >= kBaseFeeLamports ? fee - kBaseFeeLamports : 0));
  // The build's priority fee can exceed the simulated total. Network is then 0 instead of a
  // wrapped huge number, and the total still is the simulated fee: fee 5,000 with priority 8,000
  // gives network 0.
  const std::uint64_t network = priority > fee ? 0 : fee - priority;
  return {static_cast<double>(fee) / kLamportsPerSol, static_cast<double>(priority) / kLamportsPerSol,
          static_cast<double>(network) / kLamportsPerSol};
}

std::vector<std::string> simulation_logs(const json& simulation) {
  // Missing or oddly shaped logs give an empty list, not an error, since no price depends on them.
  if (!simulation.is_object()) return {};
  const auto logs = simulation.find("logs");
  if (logs == simulation.end() || !logs->is_array()) return {};
  return utils::json::collect_json_string_values(logs->get<std::vector<json>>());
}

// Runs the whole chain: input checks, quote, output amount and price, swap build, simulation. The
// first step that fails ends it with that step's error, so a result exists only when all of them
// succeeded. The parameters are taken by value because the coroutine may outlive the caller's
// arguments.
runtime::Task<runtime::Result<swap::SwapSimulationResult>> simulate_swap(DynamicFeeCalculator calculator, std::string input_mint,
                                                          std::string output_mint, double amount,
                                                          std::uint32_t requested_bps) {
  using Outcome = runtime::Result<swap::SwapSimulationResult>;
  announce("🔥🔥🔥 [SIMULATE_SWAP_TRANSACTION] FUNCTION CALLED - input: {}, output: {}, amount: {}, slippage: {}",
           input_mint, output_mint, plain_number(amount), requested_bps);
  const std::uint16_t slippage = swap::clamp_slippage_bps(requested_bps);
  // The input mint alone decides the direction. Anything but SOL is a sell, and its output is then
  // read as SOL with nine decimals.
  const bool buy = input_mint == SOL_MINT;
  const char* operation = buy ? "BUY" : "SELL";
  const std::string& token_mint = buy ? output_mint : input_mint;
  kLog.info("🚀 [JUPITER-SIM] Starting {} simulation: {} → {} (amount {:.9f}, slippage {} bps)", operation, input_mint,
            output_mint, amount, slippage);
  const swap::jupiter::JupiterClient swap_api;
  // Settled before the first request, since without a user address the swap could not be built
  // after the quote.
  const std::optional<std::string> user_key = swap::simulation_wallet_address();
  if (!user_key) {
    co_return Outcome::failure("Failed to build Jupiter swap transaction: SIMULATION_USER_PUBLIC_KEY is not a valid address");
  }

  // A negative amount fails before any request, whatever the decimals.
  if (std::signbit(amount)) co_return Outcome::failure("Amount cannot be negative");
  // SOL's decimals are fixed, so only a sell has to look up its input token. At 6 decimals, 1.5
  // tokens are 1,500,000 base units.
  std::uint8_t input_decimals = kSolDecimals;
  if (!buy) {
    const runtime::Result<std::uint8_t> decimals = co_await calculator.get_token_decimals(input_mint);
    if (!decimals.ok()) co_return Outcome::failure(decimals.error());
    input_decimals = *decimals;
  }
  // A sell is quoted with this number. A buy is quoted with the SOL amount itself, so for a buy
  // this step only stops an amount that cannot be converted before a quote is requested.
  const runtime::Result<std::uint64_t> base_units = swap::amount_to_base_units(amount, input_decimals);
  if (!base_units.ok()) co_return Outcome::failure(base_units.error());

  kLog.info("🔄 [SIMULATION] Starting Jupiter quote fetch - Operation: {}, Input: {} {}, Output Mint: {}, Slippage: {}bps",
            operation, plain_number(amount), buy ? "SOL" : "tokens", token_mint, slippage);
  // A placeholder that one of the two branches below replaces.
  runtime::Result<swap::jupiter::JupiterQuote> quote = runtime::Result<swap::jupiter::JupiterQuote>::failure("");
  if (buy) {
    announce("🔥🔥🔥 [BEFORE-JUPITER-CALL] Calling get_buy_quote with mint={}, amount={}, slippage={}", output_mint,
             plain_number(amount), slippage);
    quote = co_await swap_api.get_buy_quote(output_mint, amount, slippage);
  } else {
    announce("🔥🔥🔥 [BEFORE-JUPITER-CALL] Calling get_sell_quote with mint={}, amount={}, slippage={}", input_mint,
             *base_units, slippage);
    quote = co_await swap_api.get_sell_quote(input_mint, *base_units, slippage);
  }
  const char* quote_call = buy ? "get_buy_quote" : "get_sell_quote";
  if (!quote.ok()) {
    kLog.error("🔥🔥🔥 [AFTER-JUPITER-CALL] {} FAILED: {}", quote_call, quote.error());
    co_return Outcome::failure(fmt::format("Failed to fetch Jupiter {} quote: {}", buy ? "buy" : "sell", quote.error()));
  }
  kLog.info("🔥🔥🔥 [AFTER-JUPITER-CALL] {} SUCCESS", quote_call);
  kLog.info("✅ [SIMULATION] Jupiter quote received - In: {}, Out: {}, Price Impact: {}%", quote->inAmount,
            quote->outAmount, quote->priceImpactPct);

  // The mirror of the input side: a buy receives tokens and needs their decimals, a sell receives
  // SOL.
  std::uint8_t output_decimals = kSolDecimals;
  if (buy) {
    const runtime::Result<std::uint8_t> decimals = co_await calculator.get_token_decimals(output_mint);
    if (!decimals.ok()) co_return Outcome::failure(decimals.error());
    output_decimals = *decimals;
  }
  kLog.info("🔍 [SIMULATION] Parsing output amount - Raw: {}, Decimals: {}, Operation: {}", quote->outAmount,
            output_decimals, operation);
  // The quote states its output as text in base units; a raw 2500000 at 6 decimals stands for 2.5
  // tokens.
  const double output = swap::parse_output_amount(quote->outAmount, output_decimals);
  kLog.info("📊 [SIMULATION] Parsed output amount: {} (effective_price will be calculated as: {} / {})",
            plain_number(output), plain_number(buy ? amount : output), plain_number(buy ? output : amount));
  // The price is SOL per token in both directions, so the token side is the divisor. Buying 200
  // tokens for 0.1 SOL gives 0.0005; selling 200 tokens for 0.09 SOL gives 0.00045. A token amount
  // of 0 gives a price of 0 instead of an infinite one.
  const double divisor = buy ? output : amount;
  const double effective_price = divisor > 0 ? (buy ? amount / output : output / amount) : 0.0;
  kLog.info("💰 [JUPITER-QUOTE] Effective price calculated from quote: {} SOL per token (Operation: {}, Input: {}, Output: {})",
            plain_number(effective_price), operation, plain_number(amount), plain_number(output));
  // An impact that cannot be parsed counts as 0 and does not fail the simulation.
  const double price_impact = utils::parse_f64(quote->priceImpactPct).value_or(0.0);
  // Taken on the SOL side of the trade, the amount of a buy or the output of a sell: 2 % of 0.5
  // SOL is 0.01 SOL.
  const double slippage_impact_sol = price_impact / 100.0 * (buy ? amount : output);
  kLog.info("📊 [JUPITER-QUOTE] Price impact: {}%, Slippage impact: {} SOL, Fees: {} SOL (priority: {}, network: {})",
            plain_number(price_impact), plain_number(slippage_impact_sol), "0.000015", "0.00001", "0.000005");

  // The quote is moved into this call, so whatever is needed from it has to be read above.
  const runtime::Result<swap::jupiter::JupiterSwapResponse> swap =
      co_await swap_api.get_swap_transaction(std::move(quote).value(), *user_key, true);
  if (!swap.ok()) co_return Outcome::failure("Failed to build Jupiter swap transaction: " + swap.error());
  // An error reported with the built swap is only logged; the simulation that follows decides the
  // outcome.
  if (swap->simulationError) kLog.info("⚠️ [JUPITER-SIM] Failed, proceeding with Helius simulation");

  const runtime::Result<json> simulation = co_await calculator.simulate_transaction_helius(swap->swapTransaction);
  if (!simulation.ok()) co_return Outcome::failure(simulation.error());
  const Fees fees = simulation_fees(*simulation, swap->prioritizationFeeLamports);
  std::vector<std::string> logs = simulation_logs(*simulation);
  kLog.info("💰 [HELIUS-SIM] Simulation complete - Real fees from Helius: total={:.9f} SOL, priority={:.9f} SOL, network={:.9f} SOL",
            fees.total_sol, fees.priority_sol, fees.network_sol);
  kLog.info("  [HELIUS-SIM] Simulation logs count: {} entries", logs.size());
  // Counted only once the simulation has succeeded, so runs that ended early do not enter the
  // statistics.
  FEE_STATS.count_simulation(fees.total_sol);
  kLog.info("✅ [JUPITER-SIM] {} simulation complete. Output {:.9f}, total fees {:.9f} SOL", operation, output,
            fees.total_sol);

  swap::SwapSimulationResult result;
  result.success = true;
  result.total_fee_sol = fees.total_sol;
  result.priority_fee_sol = fees.priority_sol;
  result.network_fee_sol = fees.network_sol;
  result.slippage_impact_sol = slippage_impact_sol;
  result.effective_price = effective_price;
  // Holds the SOL side in both directions: what a buy spends, but what a sell receives. A sell of
  // 200 tokens for 0.09 SOL gives 0.09 here, 0 in output_amount_tokens and 0.09 in out_amount.
  result.input_amount_sol = buy ? amount : output;
  result.output_amount_tokens = buy ? output : 0.0;
  result.out_amount = buy ? 0.0 : output;
  result.transaction_base64 = swap->swapTransaction;
  result.simulation_logs = std::move(logs);
  co_return result;
}

}  // namespace

// Hands a copy of the calculator to the coroutine, so that the returned task does not depend on
// this object staying alive.
runtime::Task<runtime::Result<swap::SwapSimulationResult>> DynamicFeeCalculator::simulate_swap_transaction(
    std::string input_mint, std::string output_mint, double amount, std::uint32_t slippage_bps) const {
  return simulate_swap(*this, std::move(input_mint), std::move(output_mint), amount, slippage_bps);
}

}  // namespace quorvel::fees
