#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "database/sql.hpp"

// Statements over mints.
namespace quorvel::database {

// Runs a write that takes the mint as its only parameter; the number of rows it changed.
inline runtime::Result<int> run_for_mint(SQLite::Database& db, const char* text, const std::string& mint) {
  return sql::guard([&] {
    SQLite::Statement statement(db, text);
    statement.bind(1, mint);
    return statement.exec();
  });
}

// Runs a SELECT COUNT(*) that takes the mint as its only parameter.
inline runtime::Result<std::int64_t> count_for_mint(SQLite::Database& db, const char* text, const std::string& mint) {
  return sql::guard([&] {
    SQLite::Statement query(db, text);
    query.bind(1, mint);
    query.executeStep();
    return static_cast<std::int64_t>(query.getColumn(0).getInt64());
  });
}

// A list of mints as one parameter, for `json_each(?N)`: a statement over
// many mints stays one constant text. Throws on a mint that is not UTF-8.
inline std::string mint_list(const std::vector<std::string>& mints) { return nlohmann::json(mints).dump(); }

// The first column of every row, as text; a row that is not text fails all.
inline runtime::Result<std::vector<std::string>> text_rows(SQLite::Statement& query) {
  std::vector<std::string> texts;
  while (query.executeStep()) {
    auto text = sql::text_column(query, 0);
    if (!text) return runtime::make_error(text.error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

}  // namespace quorvel::database
