/*
 * Turns the swap API's answer to a real sale into tokens sold, SOL received, price and profit.
 * parse_jupiter_execution_amounts checks the answer level by level and fails with a text naming
 * the first piece that is missing or unreadable. landed_sale_amounts wraps it for a sale known to
 * have gone through and falls back to an estimate when the reading fails. Both paths compute their
 * figures in measured, so reported and estimated results follow the same formulas.
 */
#include "trading/buy/execution_amounts.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "records/held_tokens.hpp"
#include "swap/wallet_amounts.hpp"
#include "utils/console_line.hpp"
#include "utils/parse_number.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

constexpr int kDefaultDecimals = 9;
constexpr double kLamportsPerSol = 1e9;

// The member as a text; a number or anything else counts as missing.
const std::string* text_of(const nlohmann::json* member) {
  if (member == nullptr || !member->is_string()) return nullptr;
  // Points into the JSON instead of copying, so the result must outlive every use of the text.
  return member->get_ptr<const std::string*>();
}

// A failed read and a missing row are treated alike, so metadata trouble does not fail the parse.
runtime::Task<int> token_decimals(const database::DatabasePool& pool, std::string mint) {
  const auto metadata = co_await pool.get_token_metadata(std::move(mint));
  if (metadata.ok() && metadata->has_value()) co_return (*metadata)->decimals;
  co_return kDefaultDecimals;
}

// Divides by the tokens sold, so callers rule out zero first. Selling 1000 tokens for 0.6 SOL
// against a reference of 0.5 gives a price of 0.0006, a profit of 0.1 SOL and 20 percent.
ExecutionAmounts measured(double tokens_sold, double sol_received, double reference_sol) {
  ExecutionAmounts a;
  a.tokens_sold = tokens_sold;
  a.sol_received = sol_received;
  a.sell_price = sol_received / tokens_sold;
  a.pnl_sol = sol_received - reference_sol;
  a.pnl_pct = a.pnl_sol / reference_sol * 100.0;
  return a;
}

}  // namespace

runtime::Task<runtime::Result<ExecutionAmounts>> parse_jupiter_execution_amounts(const nlohmann::json& sell_result,
                                                                        std::string mint,
                                                                        const database::DatabasePool& pool,
                                                                        double reference_sol) {
  using Outcome = runtime::Result<ExecutionAmounts>;
  // The object test precedes each lookup, so an answer of another JSON type ends in a failure text
  // like one that lacks the member.
  const auto details = sell_result.is_object() ? sell_result.find("details") : sell_result.end();
  if (!sell_result.is_object() || details == sell_result.end()) co_return Outcome::failure("No details in Jupiter response");
  const auto execution = details->is_object() ? details->find("execution") : details->end();
  if (!details->is_object() || execution == details->end() || !execution->is_object()) {
    co_return Outcome::failure("No execution in Jupiter response");
  }
  // What the wallet gave and got: the totals, the swap fee counted; the
  // errors keep the names of the route's amounts, read where totals lack.
  const std::string* input_text = text_of(swap::paid_amount(*execution));
  if (input_text == nullptr) co_return Outcome::failure("No inputAmountResult");
  const std::string* output_text = text_of(swap::received_amount(*execution));
  if (output_text == nullptr) co_return Outcome::failure("No outputAmountResult");
  const runtime::Result<std::uint64_t> input = utils::parse_u64(*input_text);
  if (!input.ok()) co_return Outcome::failure("Failed to parse inputAmountResult: " + input.error());
  const runtime::Result<std::uint64_t> output = utils::parse_u64(*output_text);
  if (!output.ok()) co_return Outcome::failure("Failed to parse outputAmountResult: " + output.error());
  // Only the input is refused at zero. An output of 0 is measured as a price of 0 and the loss of
  // the whole reference amount.
  if (*input == 0) co_return Outcome::failure("No tokens sold in Jupiter execution");

  // Read only once both amounts have proved usable, so a bad answer costs no metadata read.
  const int decimals = co_await token_decimals(pool, std::move(mint));
  // An input of 2,500,000 at 6 decimals is 2.5 tokens and an output of 50,000,000 lamports is 0.05
  // SOL, so the price is 0.02 SOL per token.
  const ExecutionAmounts a = measured(static_cast<double>(*input) / std::pow(10.0, decimals),
                                      static_cast<double>(*output) / kLamportsPerSol, reference_sol);

  utils::print_console_line("📊 [JUPITER-DATA] REAL execution:");
  utils::print_console("   Tokens sold: {:.6f}", a.tokens_sold);
  utils::print_console("   SOL received: {:.9f}", a.sol_received);
  utils::print_console("   Real sell price: {:.12f} SOL/token", a.sell_price);
  utils::print_console("   Real P&L: {:.9f} SOL ({:.2f}%)", a.pnl_sol, a.pnl_pct);
  co_return a;
}

runtime::Task<runtime::Result<ExecutionAmounts>> landed_sale_amounts(const nlohmann::json& result,
                                                            const records::TradeRecord& trade,
                                                            const database::DatabasePool& pool,
                                                            double estimate_price, std::string_view tag) {
  // The SOL amount recorded on the trade is the reference the profit is measured against.
  runtime::Result<ExecutionAmounts> executed = co_await parse_jupiter_execution_amounts(result, trade.mint, pool, trade.amountSOL);
  if (executed.ok()) co_return executed;
  kLog.error("❌ [{}] Failed to extract Jupiter data: {}", tag, executed.error());
  const double tokens = records::held_token_amount(trade);
  // Written as negated comparisons so that NaN fails them too; infinity is above 0 and needs its
  // own test. The held amount must also be positive, as it becomes the divisor in measured.
  if (!(estimate_price > 0.0) || !std::isfinite(estimate_price) || !(tokens > 0.0)) {
    co_return runtime::Error{"Failed to extract execution data: " + executed.error()};
  }
  // The swap went through, so selling again would offer tokens already gone.
  kLog.warn("⚠️ [{}] Trade {} was sold but its executed amounts are unknown - closing it from the estimate: {:.6f} "
            "tokens at {:.12f} SOL",
            tag, trade.id, tokens, estimate_price);
  // 200 tokens at 0.001 SOL count as 0.2 SOL received; against 0.25 SOL paid that is a loss of
  // 0.05 SOL, or 20 percent.
  ExecutionAmounts estimate = measured(tokens, tokens * estimate_price, trade.amountSOL);
  // Set only on this path, which lets callers tell an estimate from amounts the answer reported.
  estimate.estimated = true;
  co_return estimate;
}

}  // namespace quorvel::trading
