/*
 * Works out the figures stored when a trade closes: closing_figures values a position sold in one
 * go, and partly_sold_close joins what earlier sales made to the tokens still held. is_partly_sold
 * is the test that tells the two cases apart. Only store_steps_cancelled touches the database; the
 * rest is arithmetic on its arguments.
 */
#include "database/closing_figures.hpp"

#include <algorithm>
#include <cmath>

#include <SQLiteCpp/Statement.h>

#include "utils/precision.hpp"

namespace quorvel::database {

void store_steps_cancelled(SQLite::Database& db, const std::string& trade_id, std::vector<records::TradeStep> steps) {
  for (auto& step : steps) {
    if (step.status == "pending") step.status = "cancelled";
  }
  std::string text;
  records::steps_to_json(steps, text);
  SQLite::Statement rewrite(db, "UPDATE trades SET steps_json = ?1 WHERE id = ?2");
  rewrite.bind(1, text);
  rewrite.bind(2, trade_id);
  rewrite.exec();
}

double highest_change(double stored_max_change_pct, double change_pct) {
  // The argument order matters: std::max returns its first argument when the second is NaN, so the
  // stored value survives.
  return std::isfinite(stored_max_change_pct) ? std::max(stored_max_change_pct, change_pct) : change_pct;
}

ClosingFigures closing_figures(double buy_price, double amount_sol, double stored_max_change_pct, double price) {
  ClosingFigures f;
  f.change_pct = utils::precise_pnl_pct(buy_price, price).value_or(0.0);
  f.pnl = utils::precise_pnl_sol(price, buy_price, amount_sol).value_or(0.0);
  f.highest_change_pct = highest_change(stored_max_change_pct, f.change_pct);
  return f;
}

double partly_sold_pnl(double realized_pnl, double remaining_tokens, double amount_sol, double starting_tokens,
                       double price) {
  // If 2 SOL bought 1000 tokens, each cost 0.002, so 400 left at 0.003 add 1.2 - 0.8 = 0.4.
  const double cost_per_token = starting_tokens > 0 ? amount_sol / starting_tokens : 0.0;
  return realized_pnl + remaining_tokens * price - remaining_tokens * cost_per_token;
}

bool is_partly_sold(std::string_view status, double total_sold_sol) {
  return status == "partial" || total_sold_sol > 0.0;
}

PartlySoldClose partly_sold_close(const SoldSoFar& sold, double sell_price, double sale_pnl, double sale_net_pnl) {
  PartlySoldClose c;
  c.pnl = partly_sold_pnl(sold.realized_pnl, sold.remaining_tokens, sold.amount_sol, sold.starting_tokens, sell_price);
  c.change_pct = sold.amount_sol > 0.0 ? c.pnl / sold.amount_sol * 100.0 : 0.0;
  // A gross of 0.5 and a net of 0.45 take 0.05 off the total.
  c.net_pnl = c.pnl - (sale_pnl - sale_net_pnl);
  return c;
}

}  // namespace quorvel::database
