/*
 * Builds the INSERT by laying the caller's columns over a map of defaults, so a column given by
 * the caller replaces its default, the id included, and no name appears twice.
 */
#include "support/trade_rows.hpp"

namespace quorvel::testing {

std::string insert_trade_sql(const std::string& id, const Columns& columns) {
  // Values are SQL literals pasted in as they stand, so text must bring its own single quotes.
  Columns all{{"id", "'" + id + "'"},     {"mint", "'Mint1'"},          {"symbol", "'SYM'"},
              {"name", "'Name'"},         {"amount_sol", "1.0"},        {"buy_price", "0.01"},
              {"open_date", "1000"},      {"status", "'open'"},         {"mode", "'simulation'"}};
  for (const auto& [name, literal] : columns) all[name] = literal;
  std::string names;
  std::string values;
  // One pass fills both lists, which keeps each value under its name.
  for (const auto& [name, literal] : all) {
    names += (names.empty() ? "" : ", ") + name;
    values += (values.empty() ? "" : ", ") + literal;
  }
  return "INSERT INTO trades (" + names + ") VALUES (" + values + ")";
}

}  // namespace quorvel::testing
