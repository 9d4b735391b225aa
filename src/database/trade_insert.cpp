/*
 * Stores bought trades and settles them later. insert_trade_with_limit_check refuses a trade when
 * too many are held, and finalize_pending_trade fills in the result of a trade that was stored as
 * pending or unsettled. Both ask the token cache for the scores at the buy first, then work inside
 * one immediate transaction, and both write new rows through insert_row. Finalizing counts no
 * limits.
 */
#include <fmt/format.h>

#include "database/database.hpp"
#include "database/sql.hpp"
#include "database/token_cache_reads.hpp"

// The only writer of new trade rows: the open-trade limits are counted and the
// row inserted under one write lock.
namespace quorvel::database {
namespace {

// A plain INSERT: a trade whose id is already stored is refused, never
// replaced.
constexpr const char* kInsertTrade = R"(INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price,
    sell_price, open_date, close_date, status, mode, signature, max_change_pct, auto, auto_sell_forbidden,
    strategy, image, buy_snapshot, sell_snapshot, take_profit_mode, original_token_amount,
    remaining_token_amount, total_sold_sol, realized_pnl, steps_json, token_image_url,
    comprehensive_score_at_buy, macd_signal_at_buy, buy_fees_breakdown, sell_fees_breakdown,
    effective_buy_price, effective_sell_price, total_fees_sol, net_pnl, buy_response_raw, sell_response_raw)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22,
    ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36))";

// A pending trade holds its place under the limits while its swap runs, an
// unsettled one until the chain tells whether its swap landed.
constexpr const char* kCountHeld =
    "SELECT COUNT(*) FROM trades WHERE status IN ('open', 'partial', 'pending', 'unsettled')";
// Lists the same statuses as kCountHeld. A status that takes a place has to be added to both
// texts, or the two limits would count different sets of trades.
constexpr const char* kCountHeldOfMint =
    "SELECT COUNT(*) FROM trades WHERE status IN ('open', 'partial', 'pending', 'unsettled') AND mint = ?1";

// The status test means that once a trade is open, a second run matches nothing and leaves its
// later sales alone. Columns not named here, such as the scores at the buy, keep what the first
// insert stored.
constexpr const char* kFinalizeTrade = R"(UPDATE trades SET status = ?2, signature = ?3, buy_response_raw = ?4,
    total_fees_sol = ?5, buy_price = ?6, effective_buy_price = ?7, original_token_amount = ?8,
    remaining_token_amount = ?9 WHERE id = ?1 AND status IN ('pending', 'unsettled'))";

// The numbers must follow the column list of kInsertTrade. A parameter that gets no bind stays
// NULL, which is how a trade still open gets no close_date. The scores come from `at_buy`, not
// from the score fields of the record.
void insert_row(SQLite::Database& db, const records::TradeRecord& t, const CachedScores& at_buy) {
  std::string steps;
  records::steps_to_json(t.steps, steps);
  SQLite::Statement insert(db, kInsertTrade);
  insert.bind(1, t.id);
  insert.bind(2, t.mint);
  insert.bind(3, t.symbol);
  insert.bind(4, t.name);
  insert.bind(5, t.amountSOL);
  insert.bind(6, t.buyPrice);
  sql::bind_optional(insert, 7, t.sellPrice);
  insert.bind(8, static_cast<int64_t>(t.openDate));
  if (t.closeDate) insert.bind(9, static_cast<int64_t>(*t.closeDate));
  insert.bind(10, t.status);
  insert.bind(11, t.mode);
  sql::bind_optional(insert, 12, t.signature);
  insert.bind(13, t.maxChangePct);
  insert.bind(14, t.auto_ ? 1 : 0);
  insert.bind(15, t.autoSellForbidden ? 1 : 0);
  sql::bind_optional(insert, 16, t.strategy);
  sql::bind_optional(insert, 17, t.image);
  sql::bind_optional(insert, 18, t.buy_snapshot);
  sql::bind_optional(insert, 19, t.sell_snapshot);
  insert.bind(20, t.take_profit_mode);
  insert.bind(21, t.original_token_amount);
  insert.bind(22, t.remaining_token_amount);
  insert.bind(23, t.total_sold_sol);
  insert.bind(24, t.realized_pnl);
  insert.bind(25, steps);
  sql::bind_optional(insert, 26, t.token_image_url);
  sql::bind_optional(insert, 27, at_buy.comprehensive_score);
  sql::bind_optional(insert, 28, at_buy.macd_signal);
  sql::bind_optional(insert, 29, t.buy_fees_breakdown);
  sql::bind_optional(insert, 30, t.sell_fees_breakdown);
  insert.bind(31, t.effective_buy_price);
  insert.bind(32, t.effective_sell_price);
  insert.bind(33, t.total_fees_sol);
  insert.bind(34, t.net_pnl);
  sql::bind_optional(insert, 35, t.buy_response_raw);
  sql::bind_optional(insert, 36, t.sell_response_raw);
  insert.exec();
}

}  // namespace

runtime::Status Database::insert_trade_with_limit_check(const records::TradeRecord& trade, std::uint64_t max_trades_per_token) {
  // The cache is asked before the write lock is taken.
  const CachedScores at_buy = cached_token_scores(trade.mint);
  // Without the lock two buys could both count 4 of 5 places taken, both go in and leave 6 trades
  // held.
  return sql::in_immediate_transaction(db_, [&] {
    return sql::guard([&]() -> runtime::Status {
      SQLite::Statement limit(db_, "SELECT max_concurrent_trades FROM global_trading_config LIMIT 1");
      // With no settings row there is no limit to compare with, so the trade is refused rather
      // than let in unchecked.
      if (!limit.executeStep()) return runtime::Status::failure(sql::kNoRows);
      auto max_concurrent = sql::integer_column(limit, 0);
      if (!max_concurrent) return runtime::make_error(max_concurrent.error());

      SQLite::Statement open(db_, kCountHeld);
      open.executeStep();
      const std::int64_t open_count = open.getColumn(0).getInt64();
      // The new trade is not in the count yet, so reaching the limit is enough to refuse. With a
      // limit of 5 and 5 held the message ends in "(5/5)"; with 4 held this trade becomes the
      // fifth.
      if (static_cast<std::uint64_t>(open_count) >= static_cast<std::uint64_t>(*max_concurrent)) {
        return runtime::Status::failure(fmt::format("Max concurrent trades reached ({}/{})", open_count,
                                           static_cast<std::uint64_t>(*max_concurrent)));
      }

      SQLite::Statement of_mint(db_, kCountHeldOfMint);
      of_mint.bind(1, trade.mint);
      of_mint.executeStep();
      const std::int64_t mint_count = of_mint.getColumn(0).getInt64();
      if (static_cast<std::uint64_t>(mint_count) >= max_trades_per_token) {
        return runtime::Status::failure(fmt::format("Max trades per token reached ({}/{})", mint_count, max_trades_per_token));
      }

      insert_row(db_, trade, at_buy);
      return {};
    });
  });
}

runtime::Status Database::finalize_pending_trade(const records::TradeRecord& trade) {
  // Used only when the update finds no row, but asked here because the write lock is held from the
  // next line on.
  const CachedScores at_buy = cached_token_scores(trade.mint);
  return sql::in_immediate_transaction(db_, [&] {
    return sql::guard([&]() -> runtime::Status {
      SQLite::Statement update(db_, kFinalizeTrade);
      update.bind(1, trade.id);
      update.bind(2, trade.status);
      sql::bind_optional(update, 3, trade.signature);
      sql::bind_optional(update, 4, trade.buy_response_raw);
      update.bind(5, trade.total_fees_sol);
      update.bind(6, trade.buyPrice);
      update.bind(7, trade.effective_buy_price);
      update.bind(8, trade.original_token_amount);
      update.bind(9, trade.remaining_token_amount);
      // No pending or unsettled row matched. If the id is not stored at all, the trade goes in as
      // a new row; if it is stored under another status, the plain INSERT is refused and that row
      // stays as it was.
      if (update.exec() == 0) insert_row(db_, trade, at_buy);
      return {};
    });
  });
}

}  // namespace quorvel::database
