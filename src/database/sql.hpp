#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "runtime/result.hpp"

// Small helpers over SQLiteCpp: every statement text is a constant of the
// caller, values go in as bound parameters, and SQLite's exceptions become the
// error text of a Result.
namespace quorvel::database::sql {

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<runtime::Result<T>> : std::true_type {};

template <class R>
using guarded_t = std::conditional_t<std::is_void_v<R>, runtime::Status, std::conditional_t<is_result<R>::value, R, runtime::Result<R>>>;

// Runs `body`, turning an exception into a failure with its text. A body that
// already answers a Result keeps its own failures.
template <class F>
auto guard(F&& body) -> guarded_t<std::invoke_result_t<F>> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      std::forward<F>(body)();
      return {};
    } else {
      return std::forward<F>(body)();
    }
  } catch (const std::exception& e) {
    return runtime::make_error(e.what());
  }
}

// Runs constant statement text that takes no parameters.
runtime::Status exec(SQLite::Database& db, const char* text);

// Runs one BEGIN IMMEDIATE ... COMMIT around `steps`; any failure rolls back
// and is returned.
template <class F>
runtime::Status in_immediate_transaction(SQLite::Database& db, F&& steps) {
  if (runtime::Status begun = exec(db, "BEGIN IMMEDIATE"); !begun) return begun;
  runtime::Status done = std::forward<F>(steps)();
  if (done) done = exec(db, "COMMIT");
  if (!done) (void)exec(db, "ROLLBACK");
  return done;
}

// Column names of a table, in file order; empty when the table is missing.
runtime::Result<std::vector<std::string>> table_columns(SQLite::Database& db, const char* pragma_table_info);

// Typed reads of the current row. A cell of another storage class fails with
// the column-type error text.
runtime::Result<std::string> text_column(SQLite::Statement& row, int index);
runtime::Result<double> real_column(SQLite::Statement& row, int index);
runtime::Result<long long> integer_column(SQLite::Statement& row, int index);

// Binds the value, or leaves the parameter NULL.
template <class T>
void bind_optional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
  if (value) statement.bind(index, *value);
}

// The failure of a one-row query that found none.
inline constexpr const char* kNoRows = "Query returned no rows";

// Reads the cells of one row, keeping the first failure; the values read
// after a failure are empty and are not to be used.
class RowReader {
 public:
  explicit RowReader(SQLite::Statement& row) : row_(row) {}

  std::string text(int index);
  double real(int index);
  std::optional<std::string> optional_text(int index);
  std::optional<double> optional_real(int index);
  std::int64_t integer(int index);
  std::optional<std::int64_t> optional_integer(int index);
  // An unsigned count: a negative value fails.
  std::uint64_t count(int index);
  std::optional<std::uint64_t> optional_count(int index);
  // Stored as an integer; any non-zero value is true.
  bool flag(int index);
  std::optional<bool> optional_flag(int index);

  bool ok() const { return !error_; }
  runtime::Error error() const { return runtime::make_error(error_.value_or("")); }

 private:
  template <class T>
  T keep(runtime::Result<T> cell);

  SQLite::Statement& row_;
  std::optional<std::string> error_;
};

}  // namespace quorvel::database::sql
