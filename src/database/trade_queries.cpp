/*
 * Answers lists and single records from `trades`, and updates or deletes rows by id. The lists
 * take open and partial trades, closed ones, or both; a pending or unsettled trade comes out only
 * when asked for by id. The readers of trade_rows turn rows into records, and the column order of
 * a query has to match its reader: kListTrades goes with trade_record_from_list_row, the other
 * whole-trade queries with trade_record_from_row.
 */
#include <algorithm>
#include <cstdint>

#include "database/database.hpp"
#include "database/sql.hpp"
#include "database/trade_rows.hpp"
#include "records/trade_status_order.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::database {
namespace {

using records::TradeRecord;

// The full list reads close_reason 28th, right after steps_json.
constexpr const char* kListTrades = R"(SELECT t.id, t.mint, t.symbol, t.name, t.amount_sol, t.buy_price,
    t.sell_price, t.open_date, t.close_date, t.status, t.mode, t.signature, t.max_change_pct, t.auto,
    t.auto_sell_forbidden, t.strategy, t.image, t.current_price, t.change_pct, t.pnl, t.buy_snapshot,
    t.sell_snapshot, t.take_profit_mode, t.original_token_amount, t.remaining_token_amount, t.total_sold_sol,
    t.steps_json, t.close_reason, t.realized_pnl, t.final_change_pct, t.final_pnl, t.final_max_change_pct,
    t.token_image_url, t.comprehensive_score_at_buy, t.comprehensive_score_at_sell, t.macd_signal_at_buy,
    t.macd_signal_at_sell, t.buy_fees_breakdown, t.sell_fees_breakdown, t.effective_buy_price,
    t.effective_sell_price, t.total_fees_sol, t.net_pnl, t.buy_response_raw, t.sell_response_raw
  FROM (SELECT * FROM trades WHERE status IN ('open', 'partial')
        UNION ALL
        SELECT * FROM trades WHERE status = 'closed') t
  ORDER BY CASE t.status WHEN 'open' THEN 1 WHEN 'partial' THEN 2 ELSE 3 END, t.open_date DESC)";

// The raw responses have to follow the shared columns, because trade_record_from_row looks for
// them in cells 43 and 44.
constexpr const char* kAllOpenTrades = "SELECT " QUORVEL_TRADE_COLUMNS ", " QUORVEL_TRADE_RAW_RESPONSE_COLUMNS
                                       " FROM trades WHERE status IN ('open', 'partial') ORDER BY open_date DESC";

constexpr const char* kOpenTradesForMint =
    "SELECT " QUORVEL_TRADE_COLUMNS ", " QUORVEL_TRADE_RAW_RESPONSE_COLUMNS
    " FROM trades WHERE status IN ('open', 'partial') AND mint = ?1 ORDER BY open_date DESC";

constexpr const char* kTradeById =
    "SELECT " QUORVEL_TRADE_COLUMNS ", " QUORVEL_TRADE_RAW_RESPONSE_COLUMNS " FROM trades WHERE id = ?1";

// A closed trade without a close_date comes last here, since SQLite sorts NULL lowest. The date
// test of kClosedTradesSince drops it.
constexpr const char* kClosedTrades = "SELECT " QUORVEL_TRADE_COLUMNS ", " QUORVEL_TRADE_RAW_RESPONSE_COLUMNS
                                      " FROM trades WHERE status = 'closed' ORDER BY close_date DESC";

constexpr const char* kClosedTradesSince =
    "SELECT " QUORVEL_TRADE_COLUMNS ", " QUORVEL_TRADE_RAW_RESPONSE_COLUMNS
    " FROM trades WHERE status = 'closed' AND close_date > ?1 ORDER BY close_date DESC";

// Writes by id whatever the stored status is. Buy price, original token amount, fees and signature
// are not named and keep their stored values.
constexpr const char* kUpdateFromCache = R"(UPDATE trades SET sell_price = ?1, close_date = ?2, status = ?3,
    pnl = ?4, change_pct = ?5, realized_pnl = ?6, remaining_token_amount = ?7, total_sold_sol = ?8,
    steps_json = ?9 WHERE id = ?10)";

// Must be 64 bits wide: it is multiplied by an int32 day count, and 25 days are already
// 2'160'000'000 ms, more than an int32 holds.
constexpr std::int64_t kDayMs = 86'400'000;

// Equal keys keep the query's order.
void sort_for_front_end(std::vector<TradeRecord>& trades) {
  std::stable_sort(trades.begin(), trades.end(), records::trades_by_status_and_date);
}

}  // namespace

runtime::Result<std::vector<TradeRecord>> Database::list_trades() {
  return sql::guard([&]() -> runtime::Result<std::vector<TradeRecord>> {
    SQLite::Statement query(db_, kListTrades);
    std::vector<TradeRecord> trades;
    while (query.executeStep()) {
      // One row that fails to convert fails the whole list, so no caller gets a list with trades
      // silently left out.
      auto trade = trade_record_from_list_row(query);
      if (!trade) return runtime::make_error(trade.error());
      trades.push_back(std::move(*trade));
    }
    sort_for_front_end(trades);
    return trades;
  });
}

runtime::Result<std::vector<TradeRecord>> Database::get_all_open_trades() {
  return sql::guard([&] {
    SQLite::Statement query(db_, kAllOpenTrades);
    return collect_trade_rows(query);
  });
}

runtime::Result<std::vector<TradeRecord>> Database::get_open_trades_for_mint(const std::string& mint) {
  return sql::guard([&] {
    auto query = statements_.prepare(db_, kOpenTradesForMint);
    query->bind(1, mint);
    return collect_trade_rows(*query);
  });
}

runtime::Result<std::optional<TradeRecord>> Database::get_trade_by_id(const std::string& trade_id) {
  return sql::guard([&]() -> runtime::Result<std::optional<TradeRecord>> {
    auto query = statements_.prepare(db_, kTradeById);
    query->bind(1, trade_id);
    // An unknown id is a success with an empty optional, unlike the single-value reads such as
    // get_trade_mint, which fail for it.
    if (!query->executeStep()) return std::optional<TradeRecord>{};
    auto trade = trade_record_from_row(*query);
    if (!trade) return runtime::make_error(trade.error());
    return std::optional<TradeRecord>(std::move(*trade));
  });
}

runtime::Result<std::vector<TradeRecord>> Database::get_closed_trades(std::optional<std::int32_t> max_age_days) {
  return sql::guard([&] {
    // Only kClosedTradesSince has a ?1, so the choice of text and the bind below must hang on the
    // same test. For 7 days the bound is now minus 604'800'000 ms, and a trade closed exactly then
    // is left out.
    SQLite::Statement query(db_, max_age_days ? kClosedTradesSince : kClosedTrades);
    if (max_age_days) query.bind(1, static_cast<int64_t>(runtime::synced_now_ms() - *max_age_days * kDayMs));
    return collect_trade_rows(query);
  });
}

runtime::Result<std::int32_t> Database::get_open_trades_count() {
  return sql::guard([&]() -> runtime::Result<std::int32_t> {
    // Can be lower than the count behind the buy limits, which also takes in pending and unsettled
    // trades.
    SQLite::Statement query(db_, "SELECT COUNT(*) FROM trades t WHERE t.status IN ('open', 'partial')");
    query.executeStep();
    return query.getColumn(0).getInt();
  });
}

runtime::Result<std::vector<std::string>> Database::get_active_trade_mints() {
  return sql::guard([&] {
    SQLite::Statement query(db_, "SELECT DISTINCT mint FROM trades WHERE status IN ('open', 'partial')");
    // collect_trade_ids reads column 0 as text whatever it holds, so it serves for mints too.
    return collect_trade_ids(query);
  });
}

// Looks nothing up: the live score becomes 0 and the live signal is cleared. With keep_closed,
// closed trades keep the values they came with, which trade_record_from_row takes from the scores
// at the sale.
std::vector<TradeRecord> Database::enrich_trades_with_scores(std::vector<TradeRecord> trades, bool keep_closed) {
  for (auto& trade : trades) {
    if (keep_closed && trade.status == "closed") continue;
    trade.comprehensive_score = 0.0;
    trade.macd_signal.reset();
  }
  return trades;
}

runtime::Result<std::uint64_t> Database::delete_trade(const std::string& trade_id) {
  return sql::guard([&]() -> runtime::Result<std::uint64_t> {
    SQLite::Statement remove(db_, "DELETE FROM trades WHERE id = ?1");
    remove.bind(1, trade_id);
    // An id that is not stored gives 0, not a failure.
    return static_cast<std::uint64_t>(remove.exec());
  });
}

// The step list is replaced as a whole, so `trade` must carry all its steps; one missing from it
// is lost from the row.
runtime::Status Database::update_trade_from_cache(const TradeRecord& trade) {
  std::string steps;
  records::steps_to_json(trade.steps, steps);
  return sql::guard([&] {
    SQLite::Statement update(db_, kUpdateFromCache);
    sql::bind_optional(update, 1, trade.sellPrice);
    sql::bind_optional(update, 2, trade.closeDate);
    update.bind(3, trade.status);
    update.bind(4, trade.pnl);
    update.bind(5, trade.changePct);
    update.bind(6, trade.realized_pnl);
    update.bind(7, trade.remaining_token_amount);
    update.bind(8, trade.total_sold_sol);
    update.bind(9, steps);
    update.bind(10, trade.id);
    update.exec();
  });
}

}  // namespace quorvel::database
