/*
 * Each method here moves trades to closed with its own UPDATE, and they differ in which trades
 * they accept and how many figures they write. close_trade_by_id works on one row inside an
 * immediate transaction and also cancels its steps. The two snapshot closes first collect the ids
 * of a mint's open trades and return them. The removed and deleted token closes are single
 * statements over a mint, and auto_close_blocked_trades reads its candidates first and then closes
 * them one by one.
 */
#include <set>

#include "database/closing_figures.hpp"
#include "database/database.hpp"
#include "database/sql.hpp"
#include "database/token_cache_reads.hpp"
#include "database/trade_rows.hpp"
#include "database/trade_status.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/precision.hpp"

// Closes outside the sell engine's own: by id from the front end, by mint,
// for removed or deleted tokens, and for tokens gone from the radar.
namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

constexpr const char* kSelectForCloseById =
    R"(SELECT steps_json, status, buy_price, amount_sol, max_change_pct, image, realized_pnl,
    remaining_token_amount, original_token_amount FROM trades WHERE id = ?1)";

// Missing fees count as zero in net_pnl. The stored max_change_pct is only ever raised: with 40
// stored and 55 passed it becomes 55, with 70 stored it stays 70. A blank reason keeps the one
// already in the row, or writes 'Take Profit Completed' if there is none. Nothing is left to sell
// afterwards, hence the zero remaining amount.
constexpr const char* kCloseById = R"(UPDATE trades SET sell_price = ?1, current_price = ?1, close_date = ?2,
    status = 'closed', pnl = ?3, realized_pnl = ?3, final_pnl = ?3, net_pnl = ?3 - COALESCE(total_fees_sol, 0.0),
    change_pct = ?4, final_change_pct = ?4, final_max_change_pct = ?5,
    max_change_pct = CASE WHEN max_change_pct IS NULL OR max_change_pct < ?5 THEN ?5 ELSE max_change_pct END,
    token_image_url = ?6, comprehensive_score_at_sell = ?7, macd_signal_at_sell = ?8,
    close_reason = CASE WHEN ?9 IS NULL OR trim(?9) = '' THEN COALESCE(close_reason, 'Take Profit Completed')
                   ELSE ?9 END,
    remaining_token_amount = 0.0
  WHERE id = ?10 AND status IN ('open', 'partial'))";

// Matches 'open' only; partly sold trades of the mint are left out, as they are in the update
// below.
constexpr const char* kOpenIdsOfMint = "SELECT id FROM trades WHERE mint = ?1 AND status = 'open'";

// The figures are computed per row, since each trade has its own buy price. amount_sol / buy_price
// is the number of tokens bought: 1 SOL at 0.002 is 500 tokens, and selling at 0.003 gives a pnl
// of 0.5 SOL and a change of 50%. A zero buy_price makes SQLite's division yield NULL, not an
// error.
constexpr const char* kCloseOpenOfMint = R"(UPDATE trades SET sell_price = ?1, close_date = ?2, status = 'closed',
    sell_snapshot = ?4, pnl = (amount_sol / buy_price) * (?1 - buy_price),
    net_pnl = (amount_sol / buy_price) * (?1 - buy_price) - COALESCE(total_fees_sol, 0.0),
    change_pct = ((?1 - buy_price) / buy_price) * 100.0
  WHERE mint = ?3 AND status = 'open')";

constexpr const char* kSelectForReasonClose =
    "SELECT buy_price, amount_sol, max_change_pct, image FROM trades WHERE id = ?1";

// The gross profit arrives as ?4 and fills three columns; net_pnl is derived from it in SQL
// because the fees are known only to the row.
constexpr const char* kCloseWithReason = R"(UPDATE trades SET sell_price = ?1, close_date = ?2, status = 'closed',
    sell_snapshot = ?3, pnl = ?4, realized_pnl = ?4, final_pnl = ?4, net_pnl = ?4 - COALESCE(total_fees_sol, 0.0),
    change_pct = ?5, final_change_pct = ?5,
    final_max_change_pct = ?6, token_image_url = ?7, comprehensive_score_at_sell = ?8, macd_signal_at_sell = ?9,
    close_reason = ?10
  WHERE id = ?11)";

// The whole stake is written off and the fees come on top: 0.5 SOL with 0.01 SOL of fees gives a
// pnl of -0.5 and a net_pnl of -0.51.
constexpr const char* kForceCloseRemoved = R"(UPDATE trades SET status = 'closed', sell_price = 0.0,
    change_pct = -100.0, pnl = -amount_sol, net_pnl = -amount_sol - COALESCE(total_fees_sol, 0.0), close_date = ?2, close_reason = 'Token Removed'
  WHERE mint = ?1 AND status IN ('open', 'partial'))";

// The trade closes where it was bought: no gain, no loss.
constexpr const char* kCloseDeletedToken = R"(UPDATE trades SET status = 'closed', close_reason = 'token_deleted',
    close_date = ?2, sell_price = buy_price, current_price = buy_price
  WHERE mint = ?1 AND status IN ('open', 'partial'))";

constexpr const char* kAutoCloseCandidates =
    "SELECT id, mint, status, amount_sol, current_price, buy_price FROM trades WHERE status IN ('open', 'partial')";

// Only the close itself is written: what take-profit steps already realised,
// and every figure of the sales so far, stay as they are.
constexpr const char* kAutoClose = R"(UPDATE trades SET status = 'closed', pnl = ?1, close_date = ?2,
    close_reason = 'auto_closed_radar_inactive'
  WHERE id = ?3 AND status IN ('open', 'partial'))";

// One minute.
constexpr std::int64_t kStaleAfterMs = 60'000;

// Holds a copy of the row, so that the reading statement is finished before the first update runs.
struct AutoCloseCandidate {
  std::string id;
  std::string mint;
  double amount_sol = 0.0;
  // Serves as the closing price, since this path has no sale of its own.
  double current_price = 0.0;
  double buy_price = 0.0;
};

}  // namespace

// Returns the number of rows changed. An unknown id or a trade that is neither open nor partial is
// an error, not a zero count.
runtime::Result<std::uint64_t> Database::close_trade_by_id(const std::string& trade_id, double sell_price,
                                                  std::int64_t close_date, const std::string& reason) {
  auto mint = get_trade_mint(trade_id);
  if (!mint) return runtime::make_error(mint.error());
  // The cache is read before the write lock is taken.
  const CachedScores scores = cached_token_scores(*mint);
  // Lives outside the lambdas because the transaction passes back only a Status.
  std::uint64_t changed = 0;
  runtime::Status closed = sql::in_immediate_transaction(db_, [&] {
    return sql::guard([&]() -> runtime::Status {
      SQLite::Statement query(db_, kSelectForCloseById);
      query.bind(1, trade_id);
      if (!query.executeStep()) return runtime::Status::failure(sql::kNoRows);
      auto steps_text = sql::text_column(query, 0);
      if (!steps_text) return runtime::make_error(steps_text.error());
      sql::RowReader row(query);
      const std::string status = row.text(1);
      const double buy_price = row.real(2);
      const double amount_sol = row.real(3);
      const double stored_max_change = row.real(4);
      const std::optional<std::string> image = row.optional_text(5);
      const double realized_pnl = row.real(6);
      const double remaining_tokens = row.real(7);
      const double original_tokens = row.real(8);
      if (!row.ok()) return row.error();
      // Checked inside the transaction, on the row as it stands there; a close that got in earlier
      // is answered with an error and the first result is kept.
      if (!is_open_status(status)) return not_open_error(trade_id, status);
      auto steps = parse_steps_json(*steps_text);
      // Stops before any write: steps that cannot be parsed cannot be marked cancelled, so the
      // trade stays as it was.
      if (!steps) return steps_column_error(steps.error());
      store_steps_cancelled(db_, trade_id, std::move(*steps));

      ClosingFigures f = closing_figures(buy_price, amount_sol, stored_max_change, sell_price);
      // The take-profit steps' profit stays; only the tokens still held are valued at the close.
      if (status == "partial") {
        // Only the profit is replaced; the change percentages remain those of closing_figures.
        f.pnl = partly_sold_pnl(realized_pnl, remaining_tokens, amount_sol, original_tokens, sell_price);
      }
      SQLite::Statement update(db_, kCloseById);
      update.bind(1, sell_price);
      update.bind(2, static_cast<int64_t>(close_date));
      update.bind(3, f.pnl);
      update.bind(4, f.change_pct);
      update.bind(5, f.highest_change_pct);
      sql::bind_optional(update, 6, image);
      sql::bind_optional(update, 7, scores.comprehensive_score);
      sql::bind_optional(update, 8, scores.macd_signal);
      // May be blank; the CASE in the statement then chooses the reason.
      update.bind(9, reason);
      update.bind(10, trade_id);
      changed = static_cast<std::uint64_t>(update.exec());
      return {};
    });
  });
  if (!closed) return runtime::make_error(closed.error());
  return changed;
}

// Closes a mint's open trades in one statement and returns their ids, an empty list when there are
// none. The caller supplies the snapshot text, and the take-profit steps are not touched.
runtime::Result<std::vector<std::string>> Database::close_open_trade_by_mint_with_snapshot(
    const std::string& mint, double sell_price, std::int64_t close_date, const std::optional<std::string>& sell_snapshot) {
  return sql::guard([&]() -> runtime::Result<std::vector<std::string>> {
    SQLite::Statement ids_query(db_, kOpenIdsOfMint);
    ids_query.bind(1, mint);
    // The ids must be collected before the update: afterwards the rows are no longer 'open' and
    // the same query would find none.
    auto ids = collect_trade_ids(ids_query);
    if (!ids) return ids;
    SQLite::Statement update(db_, kCloseOpenOfMint);
    update.bind(1, sell_price);
    update.bind(2, static_cast<int64_t>(close_date));
    update.bind(3, mint);
    sql::bind_optional(update, 4, sell_snapshot);
    update.exec();
    return ids;
  });
}

// Like the close above, but row by row, because the figures come from closing_figures and the
// image is carried over from each trade. The returned ids are those found open at the start.
runtime::Result<std::vector<std::string>> Database::close_trade_with_snapshot_and_reason(
    const std::string& mint, double sell_price, std::int64_t close_date,
    const std::optional<std::string>& sell_snapshot, const std::string& reason) {
  auto ids = sql::guard([&] {
    SQLite::Statement ids_query(db_, kOpenIdsOfMint);
    ids_query.bind(1, mint);
    return collect_trade_ids(ids_query);
  });
  if (!ids) return ids;
  // All the trades share the mint, so one cache read serves the whole loop.
  const CachedScores scores = cached_token_scores(mint);
  for (const auto& id : *ids) {
    struct Stored {
      double buy_price, amount_sol, max_change_pct;
      std::optional<std::string> image;
    };
    auto stored = sql::guard([&]() -> runtime::Result<Stored> {
      SQLite::Statement query(db_, kSelectForReasonClose);
      query.bind(1, id);
      if (!query.executeStep()) return runtime::Result<Stored>::failure(sql::kNoRows);
      sql::RowReader row(query);
      Stored s{row.real(0), row.real(1), row.real(2), row.optional_text(3)};
      if (!row.ok()) return row.error();
      return s;
    });
    // A row that is gone or unreadable is passed over so that the mint's other trades still get
    // closed.
    if (!stored) continue;
    const ClosingFigures f = closing_figures(stored->buy_price, stored->amount_sol, stored->max_change_pct, sell_price);
    runtime::Status updated = sql::guard([&] {
      SQLite::Statement update(db_, kCloseWithReason);
      update.bind(1, sell_price);
      update.bind(2, static_cast<int64_t>(close_date));
      sql::bind_optional(update, 3, sell_snapshot);
      update.bind(4, f.pnl);
      update.bind(5, f.change_pct);
      update.bind(6, f.highest_change_pct);
      sql::bind_optional(update, 7, stored->image);
      sql::bind_optional(update, 8, scores.comprehensive_score);
      sql::bind_optional(update, 9, scores.macd_signal);
      update.bind(10, reason);
      update.bind(11, id);
      update.exec();
    });
    // Logged without leaving the loop, for the same reason.
    if (!updated) kLog.error("Failed to update trade {}: {}", id, updated.error());
  }
  return ids;
}

// Takes partly sold trades too. Returns how many rows were closed, and a count of zero is a normal
// answer that is not logged.
runtime::Result<std::uint64_t> Database::force_close_trades_token_removed(const std::string& mint, std::int64_t close_date) {
  auto closed = sql::guard([&]() -> runtime::Result<std::uint64_t> {
    SQLite::Statement update(db_, kForceCloseRemoved);
    update.bind(1, mint);
    update.bind(2, static_cast<int64_t>(close_date));
    return static_cast<std::uint64_t>(update.exec());
  });
  if (closed && *closed > 0) kLog.info("Force closed {} trades for removed token: {}", *closed, mint);
  return closed;
}

runtime::Result<std::uint64_t> Database::close_trades_of_deleted_token(const std::string& mint) {
  auto has_metadata = sql::guard([&] {
    SQLite::Statement query(db_, "SELECT COUNT(*) > 0 FROM tokens_metadata WHERE mint = ?1");
    query.bind(1, mint);
    // The step's result needs no check: COUNT(*) without GROUP BY yields exactly one row, even for
    // an empty table.
    query.executeStep();
    return query.getColumn(0).getInt() != 0;
  });
  // A token that still has its metadata row does not count as deleted, so its trades stay open and
  // the answer is zero.
  if (has_metadata && *has_metadata) return std::uint64_t{0};
  const std::int64_t now = runtime::synced_now_ms();
  return sql::guard([&]() -> runtime::Result<std::uint64_t> {
    SQLite::Statement update(db_, kCloseDeletedToken);
    update.bind(1, mint);
    update.bind(2, static_cast<int64_t>(now));
    return static_cast<std::uint64_t>(update.exec());
  });
}

runtime::Result<std::vector<std::string>> Database::get_stale_open_trade_ids() {
  // The comparison with this cutoff is strict: at time 1,000,000 it is 940,000, and a trade opened
  // at exactly 940,000 is not yet stale.
  const std::int64_t cutoff = runtime::synced_now_ms() - kStaleAfterMs;
  return sql::guard([&] {
    SQLite::Statement query(
        db_, "SELECT DISTINCT t.id FROM trades t WHERE t.status IN ('open', 'partial') AND t.open_date < ?1");
    query.bind(1, static_cast<int64_t>(cutoff));
    return collect_trade_ids(query);
  });
}

// Closes the open and partly sold trades whose mint is not in `active_mints` and returns the ids
// it closed. The list must be complete: a mint left out loses its trades, and an empty list closes
// all of them.
runtime::Result<std::vector<std::string>> Database::auto_close_blocked_trades(const std::vector<std::string>& active_mints) {
  const std::set<std::string> active(active_mints.begin(), active_mints.end());
  auto candidates = sql::guard([&]() -> runtime::Result<std::vector<AutoCloseCandidate>> {
    std::vector<AutoCloseCandidate> out;
    SQLite::Statement query(db_, kAutoCloseCandidates);
    while (query.executeStep()) {
      sql::RowReader row(query);
      AutoCloseCandidate c;
      c.id = row.text(0);
      c.mint = row.text(1);
      (void)row.text(2);
      c.amount_sol = row.real(3);
      c.current_price = row.real(4);
      c.buy_price = row.real(5);
      // One unreadable row fails the whole call before any trade has been closed. The status
      // column is read only to be part of this check; its value is not used.
      if (!row.ok()) return row.error();
      out.push_back(std::move(c));
    }
    return out;
  });
  if (!candidates) return runtime::make_error(candidates.error());

  std::vector<std::string> closed;
  for (const auto& c : *candidates) {
    if (!active.empty() && active.count(c.mint) > 0) continue;
    // Valued at the last stored price against the buy price. When no profit can be computed, zero
    // is written and the trade still closes.
    const double pnl = utils::precise_pnl_sol(c.current_price, c.buy_price, c.amount_sol).value_or(0.0);
    auto changed = sql::guard([&]() -> runtime::Result<int> {
      SQLite::Statement update(db_, kAutoClose);
      update.bind(1, pnl);
      update.bind(2, static_cast<int64_t>(runtime::synced_now_ms()));
      update.bind(3, c.id);
      return update.exec();
    });
    // The first failed update ends the pass, and the caller gets the error in place of the list.
    if (!changed) return runtime::make_error(changed.error());
    // The update tests the status again, so a trade closed by someone else since the candidates
    // were read changes no row and is not reported as closed here.
    if (*changed > 0) closed.push_back(c.id);
  }
  return closed;
}

}  // namespace quorvel::database
