/*
 * Builds the trade record for an automatic buy from the token's data and terms already decided,
 * and holds the arithmetic and step list that go with it. The functions share no state and touch
 * neither storage nor network. A token estimate reaches the record through the terms, while the
 * steps are built separately from the trade's id.
 */
#include "trading/buy/bought_trade.hpp"

#include <cmath>

#include <fmt/format.h>

#include "utils/decimal.hpp"

namespace quorvel::trading {

namespace {

constexpr unsigned kTokenAmountPlaces = 9;

}  // namespace

double estimate_token_amount(double base_sol, double price) {
  // Written as !(price > 0.0) so that a NaN price fails here too, before the division.
  if (!(price > 0.0) || !std::isfinite(price) || !std::isfinite(base_sol)) return 0.0;
  const std::optional<utils::Decimal> base = utils::Decimal::from_double(base_sol);
  const std::optional<utils::Decimal> per_token = utils::Decimal::from_double(price);
  if (!base || !per_token) return 0.0;
  // Dividing decimals avoids binary rounding: 0.5 SOL at 0.00002 gives 25000 tokens. A failed
  // conversion or division ends as 0, like bad input.
  const std::optional<utils::Decimal> tokens = base->checked_div(*per_token);
  if (!tokens) return 0.0;
  return tokens->round_half_even(kTokenAmountPlaces).to_double();
}

records::TradeRecord assemble_bought_trade(const records::TokenData& token, const BoughtTradeTerms& terms) {
  records::TradeRecord t;
  t.id = terms.id;
  t.mint = token.mint;
  t.symbol = token.symbol.value_or("UNK");
  t.name = token.name.value_or("Unknown");
  t.amountSOL = terms.amount_sol;
  t.buyPrice = token.current_price;
  t.openDate = terms.opened_at_ms;
  t.status = "open";
  t.mode = terms.mode;
  t.auto_ = true;
  t.strategy = terms.strategy;
  t.image = token.image;
  t.currentPrice = token.current_price;
  t.total_fees_sol = terms.estimated_fees_sol;
  t.take_profit_mode = terms.take_profit_mode;
  t.original_token_amount = terms.estimated_token_amount;
  // Starts equal to the original amount, as nothing has been sold yet.
  t.remaining_token_amount = terms.estimated_token_amount;
  t.comprehensive_score = token.comprehensive_score;
  t.token_image_url = token.image;
  t.comprehensive_score_at_buy = token.comprehensive_score;
  t.macd_signal_at_buy = token.macd_signal;
  t.buy_snapshot = terms.buy_snapshot;
  return t;
}

std::vector<records::TradeStep> take_profit_trade_steps(const std::string& trade_id,
                                                        const std::vector<config::TakeProfitStep>& configured) {
  std::vector<records::TradeStep> steps;
  steps.reserve(configured.size());
  for (std::size_t i = 0; i < configured.size(); ++i) {
    records::TradeStep step;
    // Numbered from 0 in configured order, so trade "trade_17" gets "trade_17-step-0" first.
    step.id = fmt::format("{}-step-{}", trade_id, i);
    step.status = "pending";
    step.profit_pct_target = configured[i].profit_pct;
    step.sell_percentage = configured[i].sell_percentage;
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace quorvel::trading
