#include <cmath>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <sqlite3.h>

#include "database/database.hpp"

namespace quorvel::database {
namespace {

using StatementHandle = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Bytes that are not well-formed UTF-8 become U+FFFD, one for each maximal
// ill-formed part.
std::string lossy_utf8(const unsigned char* bytes, std::size_t size) {
  std::string out;
  out.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid > 0 && valid < length && i + valid < size) {
      const unsigned char next = bytes[i + valid];
      const unsigned char lo = valid == 1 ? low : 0x80;
      const unsigned char hi = valid == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++valid;
    }
    if (length > 0 && valid == length) {
      out.append(reinterpret_cast<const char*>(bytes + i), length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

nlohmann::json cell_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(statement, column);
      if (!std::isfinite(value)) return nullptr;
      return value;
    }
    case SQLITE_TEXT: {
      const unsigned char* text = sqlite3_column_text(statement, column);
      return lossy_utf8(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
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
