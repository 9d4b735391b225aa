/*
 * Looks up a few values of one stored trade by its id. Each lookup hands first_row a query and a
 * small lambda; first_row binds the id, steps once and lets the lambda read the cells. An unknown
 * id and a cell that does not read both come back as failures. The count of tokens_metadata takes
 * no id and runs its own query.
 */
#include "database/database.hpp"
#include "database/sql.hpp"

// Single-row reads of one trade that other methods build on.
namespace quorvel::database {
namespace {

// Runs `query` with the trade id bound and reads its first row.
template <class Read>
auto first_row(SQLite::Database& db, const char* text, const std::string& trade_id, Read read)
    -> sql::guarded_t<std::invoke_result_t<Read&, sql::RowReader&>> {
  using T = std::invoke_result_t<Read&, sql::RowReader&>;
  return sql::guard([&]() -> runtime::Result<T> {
    SQLite::Statement query(db, text);
    query.bind(1, trade_id);
    if (!query.executeStep()) return runtime::Result<T>::failure(sql::kNoRows);
    sql::RowReader row(query);
    T value = read(row);
    // The cells are read first and checked afterwards, so `value` must not be used before this
    // test.
    if (!row.ok()) return row.error();
    return value;
  });
}

}  // namespace

runtime::Result<double> Database::get_trade_amount_sol(const std::string& trade_id) {
  return first_row(db_, "SELECT amount_sol FROM trades WHERE id = ?1", trade_id,
                   [](sql::RowReader& row) { return row.real(0); });
}

runtime::Result<std::int64_t> Database::get_trade_open_date(const std::string& trade_id) {
  return first_row(db_, "SELECT open_date FROM trades WHERE id = ?1", trade_id,
                   [](sql::RowReader& row) { return row.integer(0); });
}

runtime::Result<std::string> Database::get_trade_mint(const std::string& trade_id) {
  return first_row(db_, "SELECT mint FROM trades WHERE id = ?1", trade_id,
                   [](sql::RowReader& row) { return row.text(0); });
}

runtime::Result<TradeAmounts> Database::get_trade_amounts(const std::string& trade_id) {
  return first_row(db_,
                   "SELECT buy_price, amount_sol, COALESCE(original_token_amount, 0.0), "
                   "COALESCE(remaining_token_amount, 0.0), COALESCE(max_change_pct, 0.0) FROM trades WHERE id = ?1",
                   trade_id, [](sql::RowReader& row) {
                     // Matched by position: cell n of the query fills field n of TradeAmounts, so
                     // the two orders must change together.
                     return TradeAmounts{row.real(0), row.real(1), row.real(2), row.real(3), row.real(4)};
                   });
}

runtime::Result<std::int64_t> Database::count_token_metadata() {
  return sql::guard([&]() -> runtime::Result<std::int64_t> {
    SQLite::Statement query(db_, "SELECT COUNT(*) FROM tokens_metadata");
    // COUNT(*) without GROUP BY gives one row even for an empty table, so the step needs no test.
    query.executeStep();
    return static_cast<std::int64_t>(query.getColumn(0).getInt64());
  });
}

}  // namespace quorvel::database
