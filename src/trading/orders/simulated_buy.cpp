/*
 * Fills in a trade record for a buy that is only simulated, printing its progress to the console.
 * `run_simulated_buy` asks the simulated buy command for an answer and hands it to one of two
 * writers: the one for an answer takes fee, token amount and price from it, the one for an error
 * works out the tokens from the cached price alone. Both leave a signature built from the
 * synchronised clock. The fee estimate stands apart: it is plain arithmetic on the amount and
 * fixed rates.
 */
#include "trading/orders/simulated_buy.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "records/fee_breakdown.hpp"
#include "runtime/synced_clock.hpp"
#include "swap/exact_pnl.hpp"
#include "trading/buy/buy_trade_commands.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

using nlohmann::json;

constexpr double kPriorityFeeSol = 0.00001;
constexpr double kNetworkFeeSol = 0.000005;
constexpr double kTokenUnitsPerToken = 1e9;

// Lets lookups be chained: a null or non-object input gives null again, so a path with a missing
// step ends in null instead of throwing.
const json* member(const json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

// The simulated output in 10^-9 token, when the answer holds it as a text.
std::optional<std::uint64_t> simulated_output_units(const json& answer) {
  const json* output = member(member(member(&answer, "details"), "execution"), "outputAmountResult");
  if (output == nullptr || !output->is_string()) return std::nullopt;
  // The count arrives as text; text that does not parse as an integer is treated as no amount, the
  // same as an absent one.
  const runtime::Result<std::uint64_t> units = utils::parse_u64(output->get_ref<const std::string&>());
  if (!units.ok()) return std::nullopt;
  return *units;
}

void apply_simulated_answer(records::TradeRecord& trade, const json& answer, double cache_price) {
  utils::print_console("\n📦 [JUPITER-SIMULATION] Simulated Response:");
  // Invalid UTF-8 is replaced, because the default handler would throw here and the trade would be
  // left unwritten.
  utils::print_console("{}", answer.dump(2, ' ', false, json::error_handler_t::replace));
  const std::string compact = answer.dump(-1, ' ', false, json::error_handler_t::replace);
  // The raw answer is kept even when no fee or token amount can be read from it; those fields then
  // keep what the trade held before.
  trade.buy_response_raw = compact;
  if (const std::optional<double> fee = swap::extract_fee_sol_from_jupiter_data(compact)) {
    trade.total_fees_sol = *fee;
    utils::print_console("💰 [BUY-FEE-EXTRACTED-SIM] {:.9f} SOL (from simulation response)", *fee);
  }
  if (const std::optional<std::uint64_t> units = simulated_output_units(answer)) {
    // The text "2500000000" becomes 2.5 tokens. Original and remaining amounts start out equal, as
    // nothing of the position has been sold yet.
    const double tokens = static_cast<double>(*units) / kTokenUnitsPerToken;
    const json* effective = member(&answer, "effective_price");
    // The answer's own price wins; the cached one stands in when the field is absent or not a
    // number.
    const double price = effective != nullptr && effective->is_number() ? effective->get<double>() : cache_price;
    trade.original_token_amount = tokens;
    trade.remaining_token_amount = tokens;
    trade.buyPrice = price;
    trade.effective_buy_price = price;
    trade.currentPrice = price;
    utils::print_console("✅ [JUPITER-SIMULATION] Simulation successful!");
    utils::print_console("   Tokens (simulated): {}", utils::plain_number(tokens));
    utils::print_console("   Effective price: {} SOL/token", utils::plain_number(price));
  }
  trade.signature = fmt::format("SIM_{}", runtime::synced_now_ms());
}

void apply_fallback(records::TradeRecord& trade, const std::string& error, double amount_sol, double cache_price) {
  kLog.warn("⚠️ [JUPITER-SIMULATION] Simulation failed: {}", error);
  trade.signature = fmt::format("SIM_FALLBACK_{}", runtime::synced_now_ms());
  // Tokens at the cached price: 0.5 SOL at 0.002 gives 250. The test keeps a zero price from
  // dividing into infinity and leaves 0 tokens instead. The trade's price fields are not touched
  // on this path.
  const double tokens = cache_price > 0.0 ? amount_sol / cache_price : 0.0;
  trade.original_token_amount = tokens;
  trade.remaining_token_amount = tokens;
}

}  // namespace

SimulationFeeEstimate estimate_simulation_fees(double amount_sol) {
  utils::print_console("🎭 [EXECUTE-BUY] SIMULATION MODE - Using estimated fees");
  utils::print_console("   ⚠️ CRITICAL FIX: Not calling Helius simulation (test wallet has no SOL)");
  utils::print_console("   Using Jupiter Quote for price estimation instead");
  SimulationFeeEstimate fees;
  fees.platform_fee = amount_sol * records::kPlatformFeeRate;
  fees.priority_fee = kPriorityFeeSol;
  fees.network_fee = kNetworkFeeSol;
  fees.total = fees.priority_fee + fees.platform_fee + fees.network_fee;
  // With a 0.5 % platform rate, 1 SOL pays 0.005 + 0.00001 + 0.000005 = 0.005015 in fees and
  // leaves 0.994985 to buy tokens.
  fees.net_amount = amount_sol - fees.total;
  utils::print_console("✅ [SIMULATION-FEES] Estimated fees calculated:");
  utils::print_console("   Quorvel Platform: {:.9f} SOL", fees.platform_fee);
  utils::print_console("   Priority: {:.9f} SOL", fees.priority_fee);
  utils::print_console("   Network: {:.9f} SOL", fees.network_fee);
  utils::print_console("   Total: {:.9f} SOL", fees.total);
  return fees;
}

runtime::Task<void> run_simulated_buy(records::TradeRecord& trade, const records::TokenData& token, double amount_sol) {
  const std::string symbol = token.symbol.value_or("");
  utils::print_console("\n🎭 [JUPITER-SIMULATION] Executing SIMULATION buy (Jupiter Quote + Helius)");
  utils::print_console("   Token: {} ({})", utils::printable(symbol), utils::printable(token.mint));
  utils::print_console("   Amount: {} SOL", utils::plain_number(amount_sol));
  utils::print_console("   ⚠️ NO REAL EXECUTION - This is a test transaction");
  const runtime::Result<json> answer =
      co_await buy_simulated(token.mint, symbol, token.name.value_or(""), amount_sol, token.current_price);
  if (answer.ok()) {
    apply_simulated_answer(trade, *answer, token.current_price);
  } else {
    apply_fallback(trade, answer.error(), amount_sol, token.current_price);
  }
}

}  // namespace quorvel::trading
