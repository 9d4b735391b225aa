/*
 * Runs one SQL text with a list of typed parameters on the database's connection and returns what
 * exec counts. The compiled statement is leased from the statement cache for the length of the
 * call and goes back reset and unbound when the lease ends.
 */
#include <variant>

#include "database/database.hpp"
#include "database/sql.hpp"

namespace quorvel::database {

runtime::Result<std::uint64_t> Database::execute_statement(ConstantSql sql, const std::vector<SqlValue>& parameters) {
  return sql::guard([&]() -> runtime::Result<std::uint64_t> {
    auto kept = statements_.prepare(db_, sql.text());
    SQLite::Statement& statement = *kept;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // SQLite numbers its parameters from 1, so parameters[0] goes to ?1 and parameters[2] to ?3.
      const int index = static_cast<int>(i) + 1;
      std::visit(
          [&](const auto& value) {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
              statement.bind(index);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
              statement.bind(index, static_cast<int64_t>(value));
            } else {
              statement.bind(index, value);
            }
          },
          parameters[i]);
    }
    return static_cast<std::uint64_t>(statement.exec());
  });
}

runtime::Status Database::in_immediate_transaction(const std::function<runtime::Status()>& steps) {
  return sql::in_immediate_transaction(db_, steps);
}

}  // namespace quorvel::database
