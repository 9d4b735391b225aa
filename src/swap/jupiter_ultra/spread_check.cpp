/*
 * Estimates what buying a token and selling it back would cost, from a single buy quote.
 * check_token_spread sends the order request, read_buy_quote turns the answer into token amount,
 * impact and fee, and the spread is computed as twice the impact plus twice the fee.
 * spread_verdict sorts that percentage into bands, which print_verdict puts into words near the
 * end of the report. An error before the arithmetic ends the check without an analysis, though the
 * heading is already printed.
 */
#include "swap/jupiter_ultra/spread_check.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "solana/lamports.hpp"
#include "swap/swap_api.hpp"
#include "utils/console_line.hpp"
#include "utils/json/convert.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

void print(std::string_view line) { utils::print_console_line(line); }

void print_separator() {
  // Built on the first call and kept. The character takes several bytes in UTF-8, so the
  // std::string constructor that repeats one char could not produce the line.
  static const std::string separator = [] {
    std::string line;
    for (int i = 0; i < 60; ++i) line += "═";
    return line;
  }();
  print(separator);
}

void print_head(const std::string& mint, double amount_sol, const std::string& taker) {
  print_separator();
  print("🔍 [SPREAD-CHECK] ANALYZING TOKEN SPREAD");
  print_separator();
  print(fmt::format("📍 Token: {}", mint));
  print(fmt::format("💰 Test amount: {} SOL", utils::plain_number(amount_sol)));
  print(fmt::format("👤 Taker: {}", taker));
  print("⚠️  NOTE: This is QUOTE-ONLY, no transaction will be executed!");
  print("");
  print("📊 [STEP 1/3] Getting BUY quote (SOL → Token)...");
}

// What the order answer gives the estimate.
struct BuyQuote {
  // Above 0 in each quote that read_buy_quote returns, since a zero amount is an error there.
  std::uint64_t out_amount = 0;
  // Keeps the sign the answer gave; check_token_spread takes the absolute value.
  double price_impact = 0.0;  // PI, percent
  double fee_percent = 0.0;   // F
};

// The pointer leads into `quote` and is valid only while that object lives unchanged. A missing
// key gives nullptr, but a key holding JSON null gives a pointer to a null value, so callers test
// the type too.
const nlohmann::json* member(const nlohmann::json& quote, const char* key) {
  if (!quote.is_object()) return nullptr;
  const auto found = quote.find(key);
  return found == quote.end() ? nullptr : &*found;
}

// A code that fits a signed 64-bit integer and is above 0 refuses the order.
bool is_refusal(const nlohmann::json* code) {
  if (code == nullptr) return false;
  // The JSON parser stores non-negative integers as unsigned, so ordinary codes come through here.
  // The range is tested before any signed conversion, which would wrap: 9223372036854775807 is a
  // refusal, 9223372036854775808 is not.
  if (code->is_number_unsigned()) {
    const auto value = code->get<std::uint64_t>();
    return value > 0 && value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  // Takes integers stored as signed, such as -1, which is no refusal. Texts, fractions and null
  // are none either.
  return code->is_number_integer() && code->get<std::int64_t>() > 0;
}

// Tests for a refusal first, so that the API's own message is reported rather than a complaint
// about a missing amount. The token amount is mandatory; impact and fee are not, and stay 0 when
// absent or of another type.
runtime::Result<BuyQuote> read_buy_quote(const nlohmann::json& quote) {
  if (is_refusal(member(quote, "errorCode"))) {
    const nlohmann::json* message = member(quote, "errorMessage");
    const std::string text = message != nullptr && message->is_string() ? message->get<std::string>() : "Unknown error";
    print(fmt::format("❌ [SPREAD-CHECK] Jupiter error in buy quote: {}", text));
    return runtime::make_error("Jupiter buy quote error: " + text);
  }
  const nlohmann::json* out_amount = member(quote, "outAmount");
  // The amount must be JSON text; a bare number is turned down like a missing key.
  if (out_amount == nullptr || !out_amount->is_string()) return runtime::make_error("No outAmount in buy quote");
  const runtime::Result<std::uint64_t> tokens = utils::parse_u64(out_amount->get_ref<const std::string&>());
  if (!tokens.ok()) return runtime::make_error(tokens.error());
  if (*tokens == 0) {
    print("❌ [SPREAD-CHECK] Buy quote returned 0 tokens!");
    return runtime::make_error("Buy quote returned 0 tokens");
  }
  BuyQuote read{*tokens};
  if (const nlohmann::json* impact = member(quote, "priceImpact"); impact != nullptr && impact->is_number()) {
    read.price_impact = impact->get<double>();
  }
  if (const nlohmann::json* fee = member(quote, "feeBps"); fee != nullptr && fee->is_number_unsigned()) {
    // Basis points to percent: 50 / 10000 * 100 = 0.5.
    read.fee_percent = static_cast<double>(fee->get<std::uint64_t>()) / 10000.0 * 100.0;
  }
  return read;
}

void print_verdict(double spread) {
  // Rounded for display only; the band is chosen from the full value. A spread of 30.004 is shown
  // as 30.00 but still falls in the band above 30.
  const std::string shown = fmt::format("{:.2f}", spread);
  switch (spread_verdict(spread)) {
    case SpreadVerdict::ExtremeDanger:
      print("🚨 VERDICT: EXTREME DANGER - LIKELY BONDING CURVE!");
      print("   ❌ Price impact >30% indicates bonding curve or thin liquidity");
      print(fmt::format("   ❌ You would lose ~{}% on round-trip trade", shown));
      print("   ❌ DO NOT TRADE THIS TOKEN!");
      break;
    case SpreadVerdict::HighRisk:
      print("⚠️  VERDICT: HIGH RISK - ELEVATED SPREAD");
      print(fmt::format("   ⚠️  Spread is {}% (above 10% threshold)", shown));
      print("   ⚠️  Token may have low liquidity or hidden fees");
      print("   ⚠️  Consider smaller position or wait for better conditions");
      break;
    case SpreadVerdict::Acceptable:
      print("✅ VERDICT: ACCEPTABLE - NORMAL SPREAD");
      print(fmt::format("   ✅ Spread is {}% (acceptable range)", shown));
      print("   ✅ Token likely graduated to Raydium");
      print("   ✅ Safe to trade with caution");
      break;
    case SpreadVerdict::Excellent:
      print("🎉 VERDICT: EXCELLENT - LOW SPREAD");
      print(fmt::format("   🎉 Spread is only {}%!", shown));
      print("   🎉 High liquidity detected");
      print("   🎉 Optimal trading conditions");
      break;
  }
}

// Prints the finished figures and computes nothing new except the doubled fee. `fee_percent` is
// passed separately because it is for one trade, while the analysis carries the spread with both
// fees already inside.
void print_report(const SpreadAnalysis& a, double fee_percent) {
  // The absolute impact stands for both the buy and the sell line, so the printed parts add up to
  // the total; the signed value from the quote appears only under the buy quote.
  const double impact = a.sell_price_impact_estimated;
  const double fees = fee_percent * 2;
  print("   ✅ Buy quote received:");
  print(fmt::format("      {} SOL → {} tokens", utils::plain_number(a.investment_sol), a.tokens_from_buy));
  print(fmt::format("      Price impact: {:.4f}%", a.buy_price_impact));
  print(fmt::format("      Fees: {:.4f}%", fee_percent));
  print("");
  print("📊 [STEP 2/3] Estimating round-trip spread...");
  print("   Note: Cannot get real sell quote (don't own tokens yet)");
  print("   Using price impact analysis instead");
  print("");
  print(fmt::format("   Buy impact:       {:.4f}%", impact));
  print(fmt::format("   Sell impact:      {:.4f}% (estimated)", impact));
  print(fmt::format("   Round-trip fees:  {:.4f}%", fees));
  print(fmt::format("   Total spread:     {:.4f}%", a.spread_percentage));
  print("");
  print("📊 [STEP 3/3] Analyzing spread safety...");
  print("");
  print_separator();
  print("📈 SPREAD ANALYSIS RESULTS (ESTIMATED)");
  print_separator();
  print(fmt::format("💸 Investment:          {} SOL", utils::plain_number(a.investment_sol)));
  print(fmt::format("💰 Est. return:         {:.8f} SOL (after round-trip)", a.estimated_sol_from_sell));
  print(fmt::format("📉 Est. loss:           {:.8f} SOL", a.loss_sol));
  print("");
  print(fmt::format("🎯 ESTIMATED SPREAD:    {:.2f}%", a.spread_percentage));
  print(fmt::format("   └─ Buy impact:       {:.4f}%", impact));
  print(fmt::format("   └─ Sell impact:      {:.4f}% (estimated)", impact));
  print(fmt::format("   └─ Round-trip fees:  {:.4f}%", fees));
  print("");
  print("⚠️  NOTE: Spread is estimated (cannot get real sell quote)");
  print("   Actual spread may vary based on market conditions");
  print("");
  print_verdict(a.spread_percentage);
  print_separator();
  print("");
}

}  // namespace

// The limits are tested from high to low and each is exclusive: 30.0 is HighRisk, 10.0 is
// Acceptable and 5.0 is Excellent. The order matters, since a spread of 40 also exceeds the two
// lower limits.
SpreadVerdict spread_verdict(double spread_percentage) {
  if (spread_percentage > 30.0) return SpreadVerdict::ExtremeDanger;
  if (spread_percentage > 10.0) return SpreadVerdict::HighRisk;
  if (spread_percentage > 5.0) return SpreadVerdict::Acceptable;
  return SpreadVerdict::Excellent;
}

// The texts are taken by value, so the coroutine owns them while suspended; `client` is a
// reference and must outlive the task.
runtime::Task<runtime::Result<SpreadAnalysis>> check_token_spread(const UltraHttpClient& client, std::string mint,
                                                         double amount_sol, std::string taker) {
  print_head(mint, amount_sol, taker);
  // The query asks to swap wrapped SOL into `mint`, with the amount converted from SOL to
  // lamports.
  OrderQuery query{std::string(kWrappedSolMint), mint, solana::sol_to_lamports(amount_sol), taker, {}};
  const runtime::Result<net::HttpResponse> sent = co_await send_order_request(client, std::move(query));
  if (!sent.ok()) co_return runtime::make_error(sent.error());
  // The body is read before the HTTP status is judged, because a failed request reports it as the
  // reason.
  const runtime::Result<std::string> body = sent->text();
  if (!body.ok()) co_return runtime::make_error(body.error());
  if (!sent->success()) {
    print(fmt::format("❌ [SPREAD-CHECK] Buy quote failed: {}", *body));
    co_return runtime::make_error("Buy quote failed: " + *body);
  }
  const runtime::Result<nlohmann::json> quote = utils::json::from_text<nlohmann::json>(*body);
  if (!quote.ok()) co_return runtime::make_error(quote.error());
  const runtime::Result<BuyQuote> buy = read_buy_quote(*quote);
  if (!buy.ok()) co_return runtime::make_error(buy.error());

  // Only the size of the impact counts, so -1.2 and 1.2 give the same spread.
  const double impact = std::abs(buy->price_impact);
  // The sell side is assumed to cost as much as the buy side. An impact of 1.2 and a fee of 0.5
  // give 2.4 + 1.0 = 3.4 percent.
  const double spread = (impact + impact) + buy->fee_percent * 2;
  // Takes the spread off the investment: 3.4 percent of 0.1 SOL leaves 0.0966 SOL, a loss of
  // 0.0034.
  const double returned = (spread / -100.0 + 1.0) * amount_sol;
  // The values are matched by position, and several neighbours are doubles, so a swapped pair
  // would still compile. The last one is true only below 10 percent, not at 10 itself.
  const SpreadAnalysis analysis{spread,           amount_sol - returned, amount_sol, buy->out_amount, returned,
                                buy->price_impact, impact,               spread < 10.0};
  print_report(analysis, buy->fee_percent);
  co_return analysis;
}

}  // namespace quorvel::swap::jupiter_ultra
