#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"

// Turning rows of `trades` into records. Every query that answers whole trades
// selects QUORVEL_TRADE_COLUMNS (and the two raw responses), in that order.
namespace quorvel::database {

// The 45 columns of a whole trade; a query may stop after net_pnl (43).
#define QUORVEL_TRADE_COLUMNS                                                                               \
  "id, mint, symbol, name, amount_sol, buy_price, sell_price, open_date, close_date, status, mode, "       \
  "signature, max_change_pct, auto, auto_sell_forbidden, strategy, image, current_price, change_pct, pnl, " \
  "buy_snapshot, sell_snapshot, take_profit_mode, original_token_amount, remaining_token_amount, "          \
  "total_sold_sol, steps_json, realized_pnl, final_change_pct, final_pnl, final_max_change_pct, "           \
  "token_image_url, comprehensive_score_at_buy, comprehensive_score_at_sell, macd_signal_at_buy, "          \
  "macd_signal_at_sell, close_reason, buy_fees_breakdown, sell_fees_breakdown, effective_buy_price, "       \
  "effective_sell_price, total_fees_sol, net_pnl"
#define QUORVEL_TRADE_RAW_RESPONSE_COLUMNS "buy_response_raw, sell_response_raw"

// Identity, amounts, dates, status, flags and the two snapshots must read;
// every other cell that does not read takes its default.
runtime::Result<records::TradeRecord> trade_record_from_row(SQLite::Statement& row);

// The full list's own column order (close_reason 28th) and stricter reads:
// NULL takes a default, a cell of another type fails the row.
runtime::Result<records::TradeRecord> trade_record_from_list_row(SQLite::Statement& row);

// Steps the query to its end; the first failing row fails the whole list.
runtime::Result<std::vector<records::TradeRecord>> collect_trade_rows(SQLite::Statement& query);
// Column 0 of each row, as text.
runtime::Result<std::vector<std::string>> collect_trade_ids(SQLite::Statement& query);

// A stored step list; text that is not one gives no steps.
std::vector<records::TradeStep> stored_steps_or_none(std::string_view text);
// The same, strictly: "steps_json: " and the reason when the text is not one.
runtime::Result<std::vector<records::TradeStep>> parse_steps_json(std::string_view text);
// That failure as SQLite words a cell of column 0 that does not convert.
runtime::Error steps_column_error(const std::string& failure);

}  // namespace quorvel::database
