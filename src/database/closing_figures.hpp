#pragma once

#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "modules/trade_step.hpp"

namespace quorvel::database {

// A closed trade sells no more: its "pending" steps become "cancelled" and
// the list is stored back. SQLite's failure is thrown.
void store_steps_cancelled(SQLite::Database& db, const std::string& trade_id, std::vector<modules::TradeStep> steps);

// The highest change of a trade once `change_pct` is seen: never below the
// stored value when that is finite (a change that is not a number leaves it).
double highest_change(double stored_max_change_pct, double change_pct);

// A whole position closed at `price`: change and profit computed in decimal
// (0 when they cannot be), and the highest change.
struct ClosingFigures {
  double change_pct = 0.0;
  double pnl = 0.0;
  double highest_change_pct = 0.0;
};
ClosingFigures closing_figures(double buy_price, double amount_sol, double stored_max_change_pct, double price);

// A position part of which is already sold: what the sales made, plus the
// tokens still held at `price` less their share of the cost (none when the
// starting amount is unknown).
double partly_sold_pnl(double realized_pnl, double remaining_tokens, double amount_sol, double starting_tokens,
                       double price);

}  // namespace quorvel::database
