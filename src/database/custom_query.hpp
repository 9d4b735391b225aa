#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace quorvel::database {

// Statement text known when the program is compiled. The constructor runs
// only at compile time, so no text that reached the program from outside can
// become one.
class ConstantSql {
 public:
  // Implicit, so that a literal can be passed where the text is asked for.
  consteval ConstantSql(const char* text) : text_(text) {}

  const char* text() const { return text_; }

 private:
  const char* text_;
};

// A value bound to one numbered parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// ReadOnly refuses a statement that would change the file (the read worker).
enum class QueryAccess { ReadOnly, ReadWrite };

// The current row of a custom query, read cell by cell without a copy; valid
// only while the visitor that receives it runs.
class QueryRow {
 public:
  enum class Cell { Null, Integer, Real, Text, Blob };

  explicit QueryRow(sqlite3_stmt* statement) : statement_(statement) {}

  int columns() const;
  const char* name(int column) const;
  Cell cell(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string_view text(int column) const;

 private:
  sqlite3_stmt* statement_;
};

// The names of the statement's result columns, in column order: "unknown"
// for one SQLite cannot give, bytes that are not UTF-8 replaced, so the names
// can key JSON objects.
std::vector<std::string> collect_column_names(const QueryRow& statement);

}  // namespace quorvel::database
