#include "database/sql.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <string_view>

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

Error wrong_type(SQLite::Statement& row, int index) {
  return make_error(fmt::format("Invalid column type {} at index: {}, name: {}",
                                type_name(row.getColumn(index).getType()), index, row.getColumnName(index)));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

Status exec(SQLite::Database& db, const char* text) {
  return guard([&] { db.exec(text); });
}

Result<std::vector<std::string>> table_columns(SQLite::Database& db, const char* pragma_table_info) {
  return guard([&] {
    std::vector<std::string> names;
    SQLite::Statement query(db, pragma_table_info);
    while (query.executeStep()) names.push_back(query.getColumn(1).getString());
    return names;
  });
}

Result<std::string> text_column(SQLite::Statement& row, int index) {
  if (row.getColumn(index).getType() != SQLITE_TEXT) return wrong_type(row, index);
  std::string value = row.getColumn(index).getString();
  if (!valid_utf8(value)) {
    return make_error(fmt::format("Conversion error from type Text at index: {}, invalid utf-8", index));
  }
  return value;
}

Result<double> real_column(SQLite::Statement& row, int index) {
  const int type = row.getColumn(index).getType();
  if (type == SQLITE_FLOAT) return row.getColumn(index).getDouble();
  if (type == SQLITE_INTEGER) return static_cast<double>(row.getColumn(index).getInt64());
  return wrong_type(row, index);
}

Result<long long> integer_column(SQLite::Statement& row, int index) {
  if (row.getColumn(index).getType() != SQLITE_INTEGER) return wrong_type(row, index);
  return static_cast<long long>(row.getColumn(index).getInt64());
}

}  // namespace quorvel::database::sql
