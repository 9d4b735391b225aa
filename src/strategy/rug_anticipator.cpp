/*
 * Grades a mint by running four checks over its trades and adding up their scores. The inputs come
 * from a kept book when there is one, else from the pool's stored trades, converted and reduced to
 * the same form. The sum picks the level, and the level decides whether the reasons are handed
 * back. Progress goes to the console along the way.
 */
#include "strategy/rug_anticipator.hpp"

#include <utility>

#include "database/pool/database_pool.hpp"
#include "strategy/buy_candle_book.hpp"
#include "strategy/rug_checks.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::strategy {
namespace {

// What the checks read of the mint's stored trades, from a book that keeps
// them or else read.
runtime::Task<runtime::Result<RugCheckInputs>> check_inputs(const database::DatabasePool& pool, const std::string& mint) {
  // A kept book spares the database read, and its result is used as it is.
  if (std::optional<RugCheckInputs> kept = kept_rug_check_inputs(mint)) co_return std::move(*kept);
  const runtime::Result<std::vector<database::RawTransaction>> stored = co_await pool.get_transactions_by_mint(mint);
  if (!stored.ok()) co_return runtime::Result<RugCheckInputs>::failure(stored.error());
  std::vector<RugTransaction> trades;
  trades.reserve(stored->size());
  for (const auto& tx : *stored) trades.push_back(rug_transaction_of(tx));
  co_return rug_check_inputs(trades);
}

const char* level_line(RugRiskLevel level) {
  switch (level) {
    case RugRiskLevel::ConfirmedRug:
      return "🚨 [RUG-CHECK] CONFIRMED RUG PULL - BLOCKING BUY";
    case RugRiskLevel::HighRisk:
      return "⚠️ [RUG-CHECK] HIGH RISK - BLOCKING BUY";
    case RugRiskLevel::Warning:
      return "⚠️ [RUG-CHECK] WARNING - Suspicious activity detected (monitoring)";
    case RugRiskLevel::Clean:
      break;
  }
  return "✅ [RUG-CHECK] Token appears clean";
}

// Takes the check by value so that its reasons can be moved out rather than copied.
void add(RugAnalysis& analysis, RugCheckResult check) {
  analysis.score += check.score;
  for (std::string& reason : check.reasons) analysis.reasons.push_back(std::move(reason));
}

}  // namespace

// Tested from the top down, so each bound belongs to the higher level: 70.0 is HighRisk, 69.9 a
// Warning.
RugRiskLevel rug_risk_level(double score) {
  if (score >= 80.0) return RugRiskLevel::ConfirmedRug;
  if (score >= 70.0) return RugRiskLevel::HighRisk;
  if (score >= 40.0) return RugRiskLevel::Warning;
  return RugRiskLevel::Clean;
}

runtime::Task<runtime::Result<RugAnalysis>> RugAnticipator::analyze_token(std::string mint) const {
  utils::print_console("🔍 [RUG-CHECK] Starting rug pull analysis for token: {}", utils::printable(mint));
  const runtime::Result<RugCheckInputs> inputs = co_await check_inputs(*pool_, mint);
  if (!inputs.ok()) co_return runtime::Result<RugAnalysis>::failure("Failed to fetch transactions: " + inputs.error());
  // With no trades the launch is still its default 0, so the checks are skipped and the default
  // result, Clean with score 0, is returned.
  if (inputs->transactions == 0) {
    utils::print_console_line("  [RUG-CHECK] No transactions found, token is clean (too new)");
    co_return RugAnalysis{};
  }
  utils::print_console("  [RUG-CHECK] Analyzing {} transactions (launch: {})", inputs->transactions, inputs->launch);

  RugAnalysis analysis;
  // Two sell-only wallets making three early sells against two early buys score 40 + 15 + 25 = 80,
  // a confirmed rug. All four checks at their highest give 120.
  add(analysis, check_preallocation_wallets(inputs->traders));
  add(analysis, check_early_sells(inputs->trades, inputs->launch));
  add(analysis, check_early_sell_buy_ratio(inputs->trades, inputs->launch));
  add(analysis, check_coordinated_sells(inputs->traders, inputs->launch));

  utils::print_console("  [RUG-CHECK] Final rug score: {:.1f}/100", analysis.score);
  utils::print_console("  [RUG-CHECK] Reasons detected: {}", utils::debug_list(analysis.reasons));
  analysis.level = rug_risk_level(analysis.score);
  utils::print_console_line(level_line(analysis.level));
  // Cleared only after the printing above, so the console still shows them; the score is kept, so
  // a clean result can carry one above 0.
  if (analysis.level == RugRiskLevel::Clean) analysis.reasons.clear();
  co_return analysis;
}

}  // namespace quorvel::strategy
