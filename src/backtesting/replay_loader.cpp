#include "backtesting/replay_loader.hpp"

#include <algorithm>
#include <cmath>

#include "database/database.hpp"
#include "database/pool/database_pool.hpp"

namespace quorvel::backtesting {
namespace {

using database::QueryRow;
using Cell = QueryRow::Cell;

constexpr database::ConstantSql kCountRows = "SELECT COUNT(*) AS n FROM raw_transactions";
constexpr database::ConstantSql kSelectHistory =
    "SELECT signature, mint, trader_public_key, tx_type, token_amount, sol_amount, v_tokens_in_bonding_curve, "
    "v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp, comprehensive_score, block "
    "FROM raw_transactions ORDER BY timestamp ASC";

std::string_view text_or_empty(const QueryRow& row, int column) {
  return row.cell(column) == Cell::Text ? row.text(column) : std::string_view();
}

// A number of either kind; a real that is not finite counts as none, as it
// would in the JSON form of the row.
std::optional<double> number(const QueryRow& row, int column) {
  switch (row.cell(column)) {
    case Cell::Integer: return static_cast<double>(row.integer(column));
    case Cell::Real: {
      const double value = row.real(column);
      if (!std::isfinite(value)) return std::nullopt;
      return value;
    }
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> integer(const QueryRow& row, int column) {
  if (row.cell(column) != Cell::Integer) return std::nullopt;
  return row.integer(column);
}

ReplayRow replay_row(const QueryRow& row) {
  ReplayRow r;
  r.signature = text_or_empty(row, 0);
  r.mint = text_or_empty(row, 1);
  r.trader_public_key = text_or_empty(row, 2);
  r.tx_type = text_or_empty(row, 3);
  r.token_amount = number(row, 4).value_or(0.0);
  r.sol_amount = number(row, 5).value_or(0.0);
  r.v_tokens_in_bonding_curve = number(row, 6).value_or(0.0);
  r.v_sol_in_bonding_curve = number(row, 7).value_or(0.0);
  r.price = number(row, 8).value_or(0.0);
  r.market_cap_sol = number(row, 9).value_or(0.0);
  r.pool = text_or_empty(row, 10);
  r.timestamp = integer(row, 11).value_or(0);
  r.comprehensive_score = number(row, 12);
  r.block = integer(row, 13);
  return r;
}

runtime::Result<ReplayHistory> read_history(database::Database& db) {
  ReplayHistory history;
  runtime::Status counted = db.visit_custom_query(kCountRows, {}, database::QueryAccess::ReadOnly, [&](const QueryRow& row) {
    history.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, row.integer(0))));
  });
  if (!counted.ok()) return runtime::Error{counted.error()};
  runtime::Status read = db.visit_custom_query(kSelectHistory, {}, database::QueryAccess::ReadOnly,
                                      [&](const QueryRow& row) { history.push_back(replay_row(row)); });
  if (!read.ok()) return runtime::Error{read.error()};
  return history;
}

}  // namespace

runtime::Task<runtime::Result<ReplayHistory>> load_replay_transactions(const database::DatabasePool& pool) {
  runtime::Result<ReplayHistory> history =
      co_await pool.with_connection<ReplayHistory>(pool.read_tx(), database::kPlainTexts, &read_history);
  if (!history.ok()) co_return runtime::Error{"Failed to load transactions: " + history.error()};
  co_return history;
}

}  // namespace quorvel::backtesting
