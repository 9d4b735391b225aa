/*
 * Runs one compile-time SQL statement with bound parameters and hands each result row to a
 * visitor. visit_custom_query does its checks before the first step, so a refused query has run
 * nothing; execute_custom_query builds on it and turns rows into JSON objects keyed by column
 * name. QueryRow is a thin view over the statement, so what it returns changes with each step.
 */
#include <cmath>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <sqlite3.h>

#include "database/database.hpp"
#include "utils/text.hpp"

namespace quorvel::database {
namespace {

using StatementHandle = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

nlohmann::json cell_value(const QueryRow& row, int column) {
  switch (row.cell(column)) {
    case QueryRow::Cell::Integer: return row.integer(column);
    case QueryRow::Cell::Real: {
      const double value = row.real(column);
      // JSON has no infinity or NaN, and an SQLite REAL can be infinite.
      if (!std::isfinite(value)) return nullptr;
      return value;
    }
    case QueryRow::Cell::Text: return utils::lossy_utf8(row.text(column));
    default: return nullptr;
  }
}

int bind_value(sqlite3_stmt* statement, int index, const SqlValue& value) {
  struct Binder {
    sqlite3_stmt* statement;
    int index;
    int operator()(std::nullptr_t) const { return sqlite3_bind_null(statement, index); }
    int operator()(std::int64_t v) const { return sqlite3_bind_int64(statement, index, v); }
    int operator()(double v) const { return sqlite3_bind_double(statement, index, v); }
    int operator()(const std::string& v) const {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, and the explicit size keeps text after a nul
      // byte.
      return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  };
  return std::visit(Binder{statement, index}, value);
}

// Must be called straight after the failing call, as a later call on the connection can replace
// the message.
runtime::Error sqlite_error(sqlite3* db) { return runtime::make_error(sqlite3_errmsg(db)); }

}  // namespace

int QueryRow::columns() const { return sqlite3_column_count(statement_); }
const char* QueryRow::name(int column) const { return sqlite3_column_name(statement_, column); }

QueryRow::Cell QueryRow::cell(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER: return Cell::Integer;
    case SQLITE_FLOAT: return Cell::Real;
    case SQLITE_TEXT: return Cell::Text;
    case SQLITE_BLOB: return Cell::Blob;
    default: return Cell::Null;
  }
}

std::int64_t QueryRow::integer(int column) const { return sqlite3_column_int64(statement_, column); }
double QueryRow::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string_view QueryRow::text(int column) const {
  // The text is fetched before its size because sqlite3_column_text may convert the value, and the
  // byte count must describe the converted text. The view lasts until the next step at most.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
  return text ? std::string_view(text, size) : std::string_view();
}

std::vector<std::string> collect_column_names(const QueryRow& statement) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(statement.columns()));
  for (int c = 0; c < statement.columns(); ++c) {
    const char* name = statement.name(c);
    names.push_back(name ? utils::lossy_utf8(name) : "unknown");
  }
  return names;
}

runtime::Status Database::visit_custom_query(ConstantSql sql, const std::vector<SqlValue>& parameters, QueryAccess access,
                                    const std::function<void(const QueryRow&)>& visit) {
  sqlite3* db = db_.getHandle();
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.text(), -1, &raw, &tail) != SQLITE_OK) return sqlite_error(db);
  StatementHandle statement(raw, &sqlite3_finalize);
  // Blank or comment-only text prepares without error but yields no statement.
  if (!statement) return runtime::Status::failure("custom query holds no statement");

  // What follows the first statement may be blank or a comment, nothing that
  // compiles to a statement of its own.
  sqlite3_stmt* rest = nullptr;
  const int rest_code = sqlite3_prepare_v2(db, tail, -1, &rest, nullptr);
  StatementHandle rest_statement(rest, &sqlite3_finalize);
  // `SELECT 1; -- note` passes; `SELECT 1; SELECT 2` compiles a second statement and is refused,
  // as is trailing text that fails to compile.
  if (rest_code != SQLITE_OK || rest_statement) {
    return runtime::Status::failure("custom query holds text after its first statement");
  }

  if (access == QueryAccess::ReadOnly && !sqlite3_stmt_readonly(statement.get())) {
    return runtime::Status::failure("custom query on the read connection must not write");
  }
  const int needed = sqlite3_bind_parameter_count(statement.get());
  // SQLite counts by the highest parameter number: `?1` used twice needs one value, while `?3`
  // alone needs three.
  if (static_cast<std::size_t>(needed) != parameters.size()) {
    return runtime::Status::failure(fmt::format("custom query takes {} parameters, {} given", needed, parameters.size()));
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (bind_value(statement.get(), static_cast<int>(i) + 1, parameters[i]) != SQLITE_OK) return sqlite_error(db);
  }

  // One object serves the whole loop, since stepping the statement moves it to the next row.
  const QueryRow row(statement.get());
  for (;;) {
    const int code = sqlite3_step(statement.get());
    if (code == SQLITE_DONE) return {};
    // An error can come after some rows were visited, so a visitor may have seen part of the
    // result.
    if (code != SQLITE_ROW) return sqlite_error(db);
    visit(row);
  }
}

runtime::Result<std::vector<nlohmann::json>> Database::execute_custom_query(ConstantSql sql,
                                                                   const std::vector<SqlValue>& parameters,
                                                                   QueryAccess access) {
  std::vector<nlohmann::json> rows;
  std::vector<std::string> names;
  const runtime::Status read = visit_custom_query(sql, parameters, access, [&rows, &names](const QueryRow& row) {
    if (rows.empty()) names = collect_column_names(row);
    nlohmann::json object = nlohmann::json::object();
    // Columns with the same name collapse into one key and the last wins: `SELECT 1 AS a, 2 AS a`
    // gives {a: 2}.
    for (std::size_t c = 0; c < names.size(); ++c) object[names[c]] = cell_value(row, static_cast<int>(c));
    rows.push_back(std::move(object));
  });
  // Rows gathered before the failure are dropped.
  if (!read.ok()) return runtime::Error{read.error()};
  return rows;
}

}  // namespace quorvel::database
