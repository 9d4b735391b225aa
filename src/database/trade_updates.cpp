/*
 * Recomputes price, percentage and profit of open and partial trades, and picks the take-profit
 * steps a given percentage has reached. update_live_data works by mint: it reads the matching
 * rows, derives each row's figures from the price and writes them back. update_trade_current_price
 * does this for one trade inside a transaction, with the percentage supplied by the caller. Both
 * keep max_change_pct as a peak that a lower reading does not reduce. get_pending_steps only
 * reads.
 */
#include <algorithm>
#include <cmath>

#include "database/closing_figures.hpp"
#include "database/database.hpp"
#include "database/sql.hpp"
#include "database/trade_rows.hpp"
#include "utils/precision.hpp"

// Live figures of open trades, and the take-profit steps that fall due.
namespace quorvel::database {
namespace {

constexpr const char* kSelectLiveRows = R"(SELECT id, buy_price, amount_sol, max_change_pct,
    COALESCE(original_token_amount, 0.0), COALESCE(remaining_token_amount, 0.0), COALESCE(realized_pnl, 0.0)
  FROM trades WHERE mint = ?1 AND status IN ('open', 'partial'))";

// The peak is compared again with the stored value, so a lower ?4 leaves it alone and a NULL peak
// takes ?4.
constexpr const char* kUpdateLiveRow = R"(UPDATE trades SET current_price = ?1, change_pct = ?2, pnl = ?3,
    max_change_pct = CASE WHEN max_change_pct IS NULL OR max_change_pct < ?4 THEN ?4 ELSE max_change_pct END
  WHERE id = ?5)";

// Read as numbers whatever the row holds, as the price update always did.
constexpr const char* kSelectHeld = R"(SELECT status, CAST(COALESCE(total_sold_sol, 0.0) AS REAL),
    CAST(COALESCE(realized_pnl, 0.0) AS REAL), CAST(COALESCE(remaining_token_amount, 0.0) AS REAL),
    CAST(COALESCE(original_token_amount, 0.0) AS REAL), CAST(amount_sol AS REAL)
  FROM trades WHERE id = ?1 AND status IN ('open', 'partial'))";

// SQLite's two-argument MAX gives NULL when either side is NULL, hence the COALESCE: a stored 12
// with a new 8 stays 12, and a NULL becomes 8.
constexpr const char* kUpdateCurrentPrice = R"(UPDATE trades SET current_price = ?1, change_pct = ?2, pnl = ?3,
    max_change_pct = MAX(COALESCE(max_change_pct, ?2), ?2) WHERE id = ?4 AND status IN ('open', 'partial'))";

struct LiveRow {
  std::string id;
  double buy_price = 0.0;
  double amount_sol = 0.0;
  double max_change_pct = 0.0;
  double original_tokens = 0.0;
  double remaining_tokens = 0.0;
  double realized_pnl = 0.0;
};

struct LiveFigures {
  double change_pct = 0.0;
  double pnl = 0.0;
  double highest_change_pct = 0.0;
};

// What the realised part plus the tokens still held are worth at `price`,
// the held tokens valued against their share of the buy.
LiveFigures live_figures(const LiveRow& row, double price) {
  // Without a recorded token amount the purchase is rebuilt from its cost: 2 SOL at a buy price of
  // 0.01 gives 200 tokens.
  double bought = row.original_tokens > 0 ? row.original_tokens : row.amount_sol / row.buy_price;
  // Written as a negation so that NaN, which fails every comparison, also falls back to the
  // remaining amount.
  if (!(std::isfinite(bought) && bought > 0)) bought = std::max(row.remaining_tokens, 0.0);
  // Held tokens are capped at those bought, so an excess is not valued. std::clamp needs its upper
  // bound to be no lower than 0, hence the test first.
  const double held = bought > 0 ? std::clamp(row.remaining_tokens, 0.0, bought) : row.remaining_tokens;
  const double cost_per_token = bought > 0 ? row.amount_sol / bought : 0.0;
  LiveFigures f;
  // With 2 SOL spent on 200 tokens, 50 still held, 0.3 already realised and a price of 0.02, the
  // held part is worth 1.0 against a cost of 0.5, so pnl is 0.8.
  f.pnl = row.realized_pnl + (held * price - cost_per_token * held);
  f.change_pct = utils::precise_pnl_pct(row.buy_price, price).value_or(0.0);
  f.highest_change_pct = highest_change(row.max_change_pct, f.change_pct);
  return f;
}

}  // namespace

runtime::Result<std::uint64_t> Database::update_live_data(const std::string& mint, double current_price) {
  return sql::guard([&]() -> runtime::Result<std::uint64_t> {
    // COUNT(*) yields a row even when nothing matches, so the step's result needs no check.
    SQLite::Statement count(db_,
                            "SELECT COUNT(*) FROM trades WHERE mint = ?1 AND (status = 'open' OR status = 'partial')");
    count.bind(1, mint);
    count.executeStep();
    if (count.getColumn(0).getInt64() == 0) return std::uint64_t{0};

    // All rows are collected before the first UPDATE, so a row that cannot be read ends the call
    // with nothing written, and the table is not changed while it is being scanned.
    std::vector<LiveRow> rows;
    SQLite::Statement select(db_, kSelectLiveRows);
    select.bind(1, mint);
    while (select.executeStep()) {
      sql::RowReader r(select);
      // Filled by position: the column order of kSelectLiveRows must match the field order of
      // LiveRow.
      LiveRow row{r.text(0), r.real(1), r.real(2), r.real(3), r.real(4), r.real(5), r.real(6)};
      if (!r.ok()) return r.error();
      rows.push_back(std::move(row));
    }

    std::uint64_t changed = 0;
    for (const auto& row : rows) {
      // Without a positive buy price there is no base for a percentage, so the row keeps its old
      // figures and is not counted.
      if (row.buy_price <= 0) continue;
      const LiveFigures f = live_figures(row, current_price);
      SQLite::Statement update(db_, kUpdateLiveRow);
      update.bind(1, current_price);
      update.bind(2, f.change_pct);
      update.bind(3, f.pnl);
      update.bind(4, f.highest_change_pct);
      update.bind(5, row.id);
      changed += static_cast<std::uint64_t>(update.exec());
    }
    return changed;
  });
}

// An unsold trade earns amount_sol times the caller's percentage: 2 SOL at 25 percent gives 0.5. A
// partly sold one is worked out from the realised profit, the tokens left and the price instead.
runtime::Result<std::uint64_t> Database::update_trade_current_price(const std::string& trade_id, double current_price,
                                                          double change_pct) {
  std::uint64_t changed = 0;
  // The write lock is taken before the read, so no other connection can sell part of the trade
  // between the SELECT and the UPDATE that relies on it.
  const runtime::Status updated = sql::in_immediate_transaction(db_, [&] {
    return sql::guard([&]() -> runtime::Status {
      SQLite::Statement query(db_, kSelectHeld);
      query.bind(1, trade_id);
      // An unknown trade, or one no longer open or partial, is a success with 0 rows changed.
      if (!query.executeStep()) return {};
      sql::RowReader row(query);
      const std::string status = row.text(0);
      const double total_sold_sol = row.real(1);
      const SoldSoFar sold{row.real(2), row.real(3), row.real(4), row.real(5)};
      if (!row.ok()) return row.error();
      // What steps already sold is no longer worth the change of the price.
      const double pnl = is_partly_sold(status, total_sold_sol)
                             ? partly_sold_pnl(sold.realized_pnl, sold.remaining_tokens, sold.amount_sol,
                                               sold.starting_tokens, current_price)
                             : sold.amount_sol * (change_pct / 100.0);
      SQLite::Statement update(db_, kUpdateCurrentPrice);
      update.bind(1, current_price);
      update.bind(2, change_pct);
      update.bind(3, pnl);
      update.bind(4, trade_id);
      changed = static_cast<std::uint64_t>(update.exec());
      return {};
    });
  });
  if (!updated) return runtime::make_error(updated.error());
  return changed;
}

runtime::Result<std::vector<records::TradeStep>> Database::get_pending_steps(const std::string& trade_id, double current_pct) {
  return sql::guard([&]() -> runtime::Result<std::vector<records::TradeStep>> {
    SQLite::Statement query(db_, "SELECT steps_json FROM trades WHERE id = ?1");
    query.bind(1, trade_id);
    // Here an unknown trade is an error, which keeps it distinct from a trade with no step due.
    if (!query.executeStep()) return runtime::Result<std::vector<records::TradeStep>>::failure(sql::kNoRows);
    auto text = sql::text_column(query, 0);
    if (!text) return runtime::make_error(text.error());
    auto steps = parse_steps_json(*text);
    if (!steps) return steps_column_error(steps.error());
    std::vector<records::TradeStep> due;
    for (auto& step : *steps) {
      // A target equal to the current percentage is due: 50 is reached at 50 but not at 49.9. The
      // stored step stays pending, so a repeated call gives it again until steps_json changes.
      if (step.status == "pending" && step.profit_pct_target <= current_pct) due.push_back(std::move(step));
    }
    return due;
  });
}

}  // namespace quorvel::database
