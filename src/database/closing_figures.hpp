#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "records/trade_step.hpp"

namespace quorvel::database {

// A closed trade sells no more: its "pending" steps become "cancelled" and
// the list is stored back. SQLite's failure is thrown.
void store_steps_cancelled(SQLite::Database& db, const std::string& trade_id, std::vector<records::TradeStep> steps);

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

// Whether take-profit steps have sold part of the position, so that its
// profit is the steps' plus what is still held.
bool is_partly_sold(std::string_view status, double total_sold_sol);

// What a partly sold trade's row holds of its sales so far.
struct SoldSoFar {
  double realized_pnl = 0.0;
  double remaining_tokens = 0.0;
  double starting_tokens = 0.0;
  double amount_sol = 0.0;
};

// The figures a close of the tokens still held at `sell_price` stores: the
// steps' profit plus this sale's, as a percentage of the whole amount spent;
// the net keeps what the caller took off this sale (its gross less its net).
struct PartlySoldClose {
  double change_pct = 0.0;
  double pnl = 0.0;
  double net_pnl = 0.0;
};
PartlySoldClose partly_sold_close(const SoldSoFar& sold, double sell_price, double sale_pnl, double sale_net_pnl);

}  // namespace quorvel::database
