/*
 * Works out the fees of a swap between SOL and a token, through a fee calculator set up from the
 * settings. The side SOL is on decides the direction, and that one flag then picks the calculator
 * call, the mint handed to it, the wording of errors and the reported type. Unsupported pairs and
 * unreadable amounts are turned away before a simulation is asked for.
 */
#include "trading/orders/swap_quote.hpp"

#include <optional>
#include <utility>

#include "fees/fee_report.hpp"
#include "fees/fees.hpp"
#include "fees/trading_fees.hpp"
#include "utils/parse_number.hpp"

namespace quorvel::trading {
namespace {

runtime::Result<double> parse_amount(std::string_view text) {
  // Empty text gets its own message, apart from text that is not a number; the caller puts its
  // prefix in front of either.
  if (text.empty()) return runtime::make_error("cannot parse float from empty string");
  const std::optional<double> value = utils::parse_f64(text);
  if (!value) return runtime::make_error("invalid float literal");
  return *value;
}

runtime::Task<runtime::Result<fees::FeeCalculation>> simulate(const fees::FeeCalculator& calculator, bool is_buy,
                                                        std::string token_mint, double amount,
                                                        double slippage_percentage) {
  if (is_buy) co_return co_await calculator.calculate_buy_fees_with_helius(std::move(token_mint), amount,
                                                                           slippage_percentage);
  co_return co_await calculator.calculate_sell_fees_with_helius(std::move(token_mint), amount, slippage_percentage);
}

}  // namespace

runtime::Task<runtime::Result<nlohmann::json>> get_jupiter_quote(std::string input_mint, std::string output_mint,
                                                        std::string amount, std::uint32_t slippage_bps) {
  const fees::FeeCalculator calculator = co_await fees::fee_calculator_from_settings();
  // Basis points to percent: 50 becomes 0.5. Dividing by a double keeps the fraction, which
  // integer division would cut to 0.
  const double slippage_percentage = slippage_bps / 100.0;
  const bool is_buy = input_mint == kSolMint;
  if (!is_buy && output_mint != kSolMint) co_return runtime::make_error("Unsupported token pair. Must involve SOL.");

  const runtime::Result<double> parsed = parse_amount(amount);
  if (!parsed.ok()) {
    co_return runtime::make_error((is_buy ? "Invalid amount: " : "Invalid token amount: ") + parsed.error());
  }
  // Only the token's mint is moved from; SOL's side is implied by the direction. `is_buy` was
  // settled above, so the moved-from string is not compared again.
  const runtime::Result<fees::FeeCalculation> calculation =
      co_await simulate(calculator, is_buy, is_buy ? std::move(output_mint) : std::move(input_mint), *parsed,
                        slippage_percentage);
  if (!calculation.ok()) {
    co_return runtime::make_error((is_buy ? "Helius simulation failed: " : "Helius sell simulation failed: ") +
                         calculation.error());
  }
  co_return nlohmann::json{{"breakdown", calculation->breakdown.to_value()},
                           {"input_amount", *parsed},
                           {"swap_details", fees::fee_report::swap_details(calculation->simulation)},
                           {"type", is_buy ? "buy" : "sell"}};
}

}  // namespace quorvel::trading
