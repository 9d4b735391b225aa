/*
 * Runs statement text and reads cells strictly by their storage class, without SQLite's silent
 * conversions. The free functions check one cell and answer a Result; RowReader calls them and
 * passes the outcome through keep, so a caller can read a whole row and test ok() once. A bad
 * index still throws from SQLiteCpp, so row reads belong inside guard.
 */
#include "database/sql.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "utils/text.hpp"

namespace quorvel::database::sql {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// A text cell in column 2 named price, for example, gives "Invalid column type Text at index: 2,
// name: price".
runtime::Error wrong_type(SQLite::Statement& row, int index) {
  return runtime::make_error(fmt::format("Invalid column type {} at index: {}, name: {}",
                                type_name(row.getColumn(index).getType()), index, row.getColumnName(index)));
}

}  // namespace

runtime::Status exec(SQLite::Database& db, const char* text) {
  // The braces discard the change count that db.exec returns, which makes the body void and the
  // answer a plain Status.
  return guard([&] { db.exec(text); });
}

runtime::Result<std::vector<std::string>> table_columns(SQLite::Database& db, const char* pragma_table_info) {
  return guard([&] {
    std::vector<std::string> names;
    SQLite::Statement query(db, pragma_table_info);
    while (query.executeStep()) names.push_back(query.getColumn(1).getString());
    return names;
  });
}

// Each cell is fetched once: a fetch checks the row and index and copies the
// statement's shared handle, a cost that shows on reads of many rows.
runtime::Result<std::string> text_column(SQLite::Statement& row, int index) {
  const SQLite::Column cell = row.getColumn(index);
  if (cell.getType() != SQLITE_TEXT) return wrong_type(row, index);
  std::string value = cell.getString();
  // SQLite does not check the encoding of text it stores, so it is checked here before the value
  // goes further.
  if (!utils::is_valid_utf8(value)) {
    return runtime::make_error(fmt::format("Conversion error from type Text at index: {}, invalid utf-8", index));
  }
  return value;
}

runtime::Result<double> real_column(SQLite::Statement& row, int index) {
  const SQLite::Column cell = row.getColumn(index);
  const int type = cell.getType();
  if (type == SQLITE_FLOAT) return cell.getDouble();
  // A whole number may be stored as an integer, so 3 is read as 3.0; beyond 2^53 the conversion
  // can round.
  if (type == SQLITE_INTEGER) return static_cast<double>(cell.getInt64());
  return wrong_type(row, index);
}

runtime::Result<long long> integer_column(SQLite::Statement& row, int index) {
  // There is no matching leniency here: a stored 3.0 is a Real and fails.
  const SQLite::Column cell = row.getColumn(index);
  if (cell.getType() != SQLITE_INTEGER) return wrong_type(row, index);
  return static_cast<long long>(cell.getInt64());
}

template <class T>
T RowReader::keep(runtime::Result<T> cell) {
  if (cell) return std::move(*cell);
  // Only the first failure is kept, so the error names the cell where the trouble began.
  if (!error_) error_ = cell.error();
  return T{};
}

std::string RowReader::text(int index) { return keep(text_column(row_, index)); }

double RowReader::real(int index) { return keep(real_column(row_, index)); }

std::optional<std::string> RowReader::optional_text(int index) {
  // NULL is answered before keep and is no failure. A cell of the wrong type is one, and then the
  // optional holds an empty text rather than nullopt.
  if (row_.getColumn(index).isNull()) return std::nullopt;
  return keep(text_column(row_, index));
}

std::optional<double> RowReader::optional_real(int index) {
  if (row_.getColumn(index).isNull()) return std::nullopt;
  return keep(real_column(row_, index));
}

std::int64_t RowReader::integer(int index) { return keep(integer_column(row_, index)); }

std::optional<std::int64_t> RowReader::optional_integer(int index) {
  if (row_.getColumn(index).isNull()) return std::nullopt;
  return integer(index);
}

std::uint64_t RowReader::count(int index) {
  auto value = integer_column(row_, index);
  // Without this check the cast would turn -1 into 18446744073709551615.
  if (value && *value < 0) {
    return keep(runtime::Result<std::uint64_t>::failure(fmt::format("Integer {} out of range at index {}", *value, index)));
  }
  return keep(value ? runtime::Result<std::uint64_t>(static_cast<std::uint64_t>(*value)) : runtime::make_error(value.error()));
}

std::optional<std::uint64_t> RowReader::optional_count(int index) {
  if (row_.getColumn(index).isNull()) return std::nullopt;
  return count(index);
}

// A failed read gives 0 and so looks like false; only ok() tells the two apart.
bool RowReader::flag(int index) { return keep(integer_column(row_, index)) != 0; }

std::optional<bool> RowReader::optional_flag(int index) {
  if (row_.getColumn(index).isNull()) return std::nullopt;
  return flag(index);
}

}  // namespace quorvel::database::sql
