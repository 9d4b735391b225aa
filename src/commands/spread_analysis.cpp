#include "commands/spread_analysis.hpp"

#include <utility>

#include "swap/jupiter_ultra/spread_check.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using swap::jupiter_ultra::SpreadAnalysis;
using swap::jupiter_ultra::SpreadVerdict;

constexpr double kDefaultTestAmountSol = 0.01;

struct VerdictText {
  const char* verdict;
  const char* recommendation;
};

VerdictText verdict_text(double spread_percentage) {
  switch (swap::jupiter_ultra::spread_verdict(spread_percentage)) {
    case SpreadVerdict::ExtremeDanger:
      return {"EXTREME_DANGER_BONDING_CURVE", "DO NOT TRADE - Likely bonding curve or very thin liquidity"};
    case SpreadVerdict::HighRisk:
      return {"HIGH_RISK_ELEVATED_SPREAD", "CAUTION - Consider smaller position or wait for better conditions"};
    case SpreadVerdict::Acceptable:
      return {"ACCEPTABLE_NORMAL_SPREAD", "ACCEPTABLE - Safe to trade with normal risk management"};
    case SpreadVerdict::Excellent: break;
  }
  return {"EXCELLENT_LOW_SPREAD", "EXCELLENT - Optimal trading conditions"};
}

json analysis_value(const SpreadAnalysis& a) {
  return json{{"buy_price_impact", a.buy_price_impact},
              {"estimated_sol_from_sell", a.estimated_sol_from_sell},
              {"is_acceptable", a.is_acceptable},
              {"loss_sol", a.loss_sol},
              {"sell_price_impact_estimated", a.sell_price_impact_estimated},
              {"spread_percent", a.spread_percentage},
              {"tokens_from_buy", a.tokens_from_buy}};
}

}  // namespace

runtime::Task<runtime::Result<json>> test_token_spread_analysis(std::string mint, std::optional<double> test_amount_sol) {
  utils::print_console("🧪 [TEST-SPREAD] Spread analysis for token {}", utils::printable(mint));
  const std::optional<std::string> taker = wallet::get_cached_public_key();
  if (!taker) co_return runtime::Result<json>::failure("Wallet must be unlocked for spread check");
  const double amount = test_amount_sol.value_or(kDefaultTestAmountSol);
  const auto client = swap::jupiter_ultra::create_ultra_http_client();
  const runtime::Result<SpreadAnalysis> analysis =
      co_await swap::jupiter_ultra::check_token_spread(client, mint, amount, *taker);
  if (!analysis.ok()) {
    utils::print_console("❌ [TEST-SPREAD] Analysis failed: {}", utils::printable(analysis.error()));
    co_return runtime::Result<json>::failure("Spread analysis failed: " + analysis.error());
  }
  utils::print_console("✅ [TEST-SPREAD] Analysis complete: {:.2f}% spread", analysis->spread_percentage);
  const VerdictText verdict = verdict_text(analysis->spread_percentage);
  co_return json{{"success", true},
                 {"token_mint", std::move(mint)},
                 {"test_amount_sol", amount},
                 {"analysis", analysis_value(*analysis)},
                 {"verdict", verdict.verdict},
                 {"recommendation", verdict.recommendation}};
}

}  // namespace quorvel::commands
