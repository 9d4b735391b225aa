/*
 * Turns rows of `trades` into records, with one reader for each of two column orders. Both take
 * identity, amounts, dates and snapshots through read_strict_cells; trade_record_from_row reads
 * the rest leniently, while trade_record_from_list_row checks nearly all of it. collect steps a
 * query to its end and applies one reader to each row. Steps are stored as JSON text, and both
 * readers take text that does not parse as no steps, where parse_steps_json reports it.
 */
#include "database/trade_rows.hpp"

#include <optional>

#include "database/sql.hpp"

namespace quorvel::database {
namespace {

using records::TradeRecord;

// Reads that never fail: a cell that is missing, NULL, of another storage
// class or not UTF-8 gives none.
class LenientCells {
 public:
  explicit LenientCells(SQLite::Statement& row) : row_(row) {}

  std::optional<double> real(int index) {
    // This test lets a query stop after net_pnl: cells 43 and 44 then give none instead of a read
    // past the last column.
    if (index >= row_.getColumnCount()) return std::nullopt;
    auto cell = sql::real_column(row_, index);
    return cell ? std::optional<double>(*cell) : std::nullopt;
  }
  std::optional<std::string> text(int index) {
    if (index >= row_.getColumnCount()) return std::nullopt;
    auto cell = sql::text_column(row_, index);
    return cell ? std::optional<std::string>(std::move(*cell)) : std::nullopt;
  }

 private:
  SQLite::Statement& row_;
};

// Columns 0 to 16 and the two snapshots, in that order; the first that does
// not read fails the row.
runtime::Status read_strict_cells(SQLite::Statement& row, TradeRecord& t) {
  // Cells 17 to 19 are left to the two callers, which give them different defaults. The indexes
  // used here must mean the same column in both column orders.
  sql::RowReader r(row);
  t.id = r.text(0);
  t.mint = r.text(1);
  t.symbol = r.text(2);
  t.name = r.text(3);
  t.amountSOL = r.real(4);
  t.buyPrice = r.real(5);
  t.sellPrice = r.optional_real(6);
  t.openDate = r.integer(7);
  t.closeDate = r.optional_integer(8);
  t.status = r.text(9);
  t.mode = r.text(10);
  t.signature = r.optional_text(11);
  t.maxChangePct = r.real(12);
  t.auto_ = r.flag(13);
  t.autoSellForbidden = r.flag(14);
  t.strategy = r.optional_text(15);
  t.image = r.optional_text(16);
  // Tested before the snapshots are read, so a bad cell among the first 17 ends the work here.
  if (!r.ok()) return r.error();
  t.buy_snapshot = r.optional_text(20);
  t.sell_snapshot = r.optional_text(21);
  if (!r.ok()) return r.error();
  return {};
}

// `map` returns a Result whose value_type becomes the element type, so one loop serves whole
// records and plain texts. A query without rows gives an empty list.
template <class Map>
auto collect(SQLite::Statement& query, Map map) -> runtime::Result<std::vector<typename std::invoke_result_t<Map&, SQLite::Statement&>::value_type>> {
  using T = typename std::invoke_result_t<Map&, SQLite::Statement&>::value_type;
  return sql::guard([&]() -> runtime::Result<std::vector<T>> {
    std::vector<T> out;
    while (query.executeStep()) {
      auto item = map(query);
      if (!item) {
        // SQLite keeps a read open for a statement left in mid-row. The reset ends it and readies
        // the statement, which belongs to the caller, for another run.
        query.reset();
        return runtime::make_error(item.error());
      }
      out.push_back(std::move(*item));
    }
    query.reset();
    return out;
  });
}

}  // namespace

std::vector<records::TradeStep> stored_steps_or_none(std::string_view text) {
  auto steps = records::TradeStep::deserialize_list(text);
  return steps ? std::move(*steps) : std::vector<records::TradeStep>{};
}

runtime::Result<std::vector<records::TradeStep>> parse_steps_json(std::string_view text) {
  auto steps = records::TradeStep::deserialize_list(text);
  if (!steps) return runtime::make_error("steps_json: " + steps.error());
  return steps;
}

runtime::Error steps_column_error(const std::string& failure) {
  // A failure "steps_json: bad" becomes "Invalid column type Text at index: 0, name: steps_json:
  // bad".
  return runtime::make_error("Invalid column type Text at index: 0, name: " + failure);
}

runtime::Result<TradeRecord> trade_record_from_row(SQLite::Statement& row) {
  return sql::guard([&]() -> runtime::Result<TradeRecord> {
    LenientCells cell(row);
    TradeRecord t;
    t.take_profit_mode = cell.text(22).value_or("sell_all");
    t.original_token_amount = cell.real(23).value_or(0.0);
    t.remaining_token_amount = cell.real(24).value_or(0.0);
    t.total_sold_sol = cell.real(25).value_or(0.0);
    // A missing cell counts as an empty JSON list. The text is a temporary that lives just until
    // this statement ends, so the steps must not keep views into it.
    t.steps = stored_steps_or_none(cell.text(26).value_or("[]"));
    t.realized_pnl = cell.real(27).value_or(0.0);
    t.final_change_pct = cell.real(28);
    t.final_pnl = cell.real(29);
    t.finalMaxChangePct = cell.real(30);
    t.token_image_url = cell.text(31);
    t.comprehensive_score_at_buy = cell.real(32);
    t.comprehensive_score_at_sell = cell.real(33);
    t.macd_signal_at_buy = cell.text(34);
    t.macd_signal_at_sell = cell.text(35);
    t.close_reason = cell.text(36);
    // Read on its own because t.buyPrice is not filled until read_strict_cells runs below. It
    // replaces a missing current price and a missing effective buy price.
    const double buy_price = cell.real(5).value_or(0.0);
    t.currentPrice = cell.real(17).value_or(buy_price);
    t.changePct = cell.real(18).value_or(0.0);
    t.pnl = cell.real(19).value_or(0.0);
    t.buy_fees_breakdown = cell.text(37);
    t.sell_fees_breakdown = cell.text(38);
    t.effective_buy_price = cell.real(39).value_or(buy_price);
    t.effective_sell_price = cell.real(40).value_or(0.0);
    t.total_fees_sol = cell.real(41).value_or(0.0);
    // Falls back to pnl, so t.pnl has to be set before this line.
    t.net_pnl = cell.real(42).value_or(t.pnl);
    t.buy_response_raw = cell.text(43);
    t.sell_response_raw = cell.text(44);
    if (runtime::Status s = read_strict_cells(row, t); !s) return runtime::make_error(s.error());
    // The live score and signal start from the values at the sale; a trade that has none gets 0
    // and no signal.
    t.comprehensive_score = t.comprehensive_score_at_sell.value_or(0.0);
    t.macd_signal = t.macd_signal_at_sell;
    t.isExpanded = false;
    return t;
  });
}

runtime::Result<TradeRecord> trade_record_from_list_row(SQLite::Statement& row) {
  return sql::guard([&]() -> runtime::Result<TradeRecord> {
    TradeRecord t;
    if (runtime::Status s = read_strict_cells(row, t); !s) return runtime::make_error(s.error());
    sql::RowReader r(row);
    // A missing current price gives 0 here, where trade_record_from_row gives the buy price.
    t.currentPrice = r.optional_real(17).value_or(0.0);
    t.changePct = r.optional_real(18).value_or(0.0);
    const std::optional<double> pnl = r.optional_real(19);
    t.pnl = pnl.value_or(0.0);
    t.take_profit_mode = r.text(22);
    t.original_token_amount = r.real(23);
    t.remaining_token_amount = r.real(24);
    t.total_sold_sol = r.real(25);
    const std::optional<std::string> steps = r.optional_text(26);
    // close_reason comes before realized_pnl in this order, so the columns from there to cell 36
    // sit one place later than in QUORVEL_TRADE_COLUMNS. From cell 37 on the two orders agree
    // again.
    t.close_reason = r.optional_text(27);
    t.realized_pnl = r.real(28);
    t.final_change_pct = r.optional_real(29);
    t.final_pnl = r.optional_real(30);
    t.finalMaxChangePct = r.optional_real(31);
    t.token_image_url = r.optional_text(32);
    t.comprehensive_score_at_buy = r.optional_real(33);
    t.comprehensive_score_at_sell = r.optional_real(34);
    t.macd_signal_at_buy = r.optional_text(35);
    t.macd_signal_at_sell = r.optional_text(36);
    // t.buyPrice is already filled, since the strict cells were read first.
    t.effective_buy_price = r.optional_real(39).value_or(t.buyPrice);
    t.effective_sell_price = r.optional_real(40).value_or(0.0);
    t.total_fees_sol = r.optional_real(41).value_or(0.0);
    t.net_pnl = r.optional_real(42).value_or(t.pnl);
    t.buy_response_raw = r.optional_text(43);
    t.sell_response_raw = r.optional_text(44);
    if (!r.ok()) return r.error();
    if (steps) t.steps = stored_steps_or_none(*steps);
    LenientCells cell(row);
    // Read leniently even in this reader: a breakdown that is not readable text stays empty and
    // the row is kept.
    t.buy_fees_breakdown = cell.text(37);
    t.sell_fees_breakdown = cell.text(38);
    // The full list carries no live figures.
    t.comprehensive_score = 0.0;
    t.macd_signal.reset();
    return t;
  });
}

runtime::Result<std::vector<TradeRecord>> collect_trade_rows(SQLite::Statement& query) {
  return collect(query, [](SQLite::Statement& row) { return trade_record_from_row(row); });
}

runtime::Result<std::vector<std::string>> collect_trade_ids(SQLite::Statement& query) {
  return collect(query, [](SQLite::Statement& row) { return sql::text_column(row, 0); });
}

}  // namespace quorvel::database
