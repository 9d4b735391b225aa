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

nlohmann::json cell_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(statement, column);
      if (!std::isfinite(value)) return nullptr;
      return value;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      return utils::lossy_utf8(std::string_view(text, size));
    }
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
      return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  };
  return std::visit(Binder{statement, index}, value);
}

Error sqlite_error(sqlite3* db) { return make_error(sqlite3_errmsg(db)); }

}  // namespace

Result<std::vector<nlohmann::json>> Database::execute_custom_query(ConstantSql sql,
                                                                   const std::vector<SqlValue>& parameters,
                                                                   QueryAccess access) {
  sqlite3* db = db_.getHandle();
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.text(), -1, &raw, &tail) != SQLITE_OK) return sqlite_error(db);
  StatementHandle statement(raw, &sqlite3_finalize);
  if (!statement) return Result<std::vector<nlohmann::json>>::failure("custom query holds no statement");

  // What follows the first statement may be blank or a comment, nothing that
  // compiles to a statement of its own.
  sqlite3_stmt* rest = nullptr;
  const int rest_code = sqlite3_prepare_v2(db, tail, -1, &rest, nullptr);
  StatementHandle rest_statement(rest, &sqlite3_finalize);
  if (rest_code != SQLITE_OK || rest_statement) {
    return Result<std::vector<nlohmann::json>>::failure("custom query holds text after its first statement");
  }

  if (access == QueryAccess::ReadOnly && !sqlite3_stmt_readonly(statement.get())) {
    return Result<std::vector<nlohmann::json>>::failure("custom query on the read connection must not write");
  }
  const int needed = sqlite3_bind_parameter_count(statement.get());
  if (static_cast<std::size_t>(needed) != parameters.size()) {
    return Result<std::vector<nlohmann::json>>::failure(
        fmt::format("custom query takes {} parameters, {} given", needed, parameters.size()));
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (bind_value(statement.get(), static_cast<int>(i) + 1, parameters[i]) != SQLITE_OK) return sqlite_error(db);
  }

  const int columns = sqlite3_column_count(statement.get());
  std::vector<nlohmann::json> rows;
  for (;;) {
    const int code = sqlite3_step(statement.get());
    if (code == SQLITE_DONE) break;
    if (code != SQLITE_ROW) return sqlite_error(db);
    nlohmann::json row = nlohmann::json::object();
    for (int c = 0; c < columns; ++c) row[sqlite3_column_name(statement.get(), c)] = cell_value(statement.get(), c);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quorvel::database
