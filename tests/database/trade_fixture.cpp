/*
 * Turns stored trades into forms that are easy to compare: ids in result order, and one JSON
 * column of a row as a parsed value.
 */
#include "trade_fixture.hpp"

#include <SQLiteCpp/Statement.h>

namespace quorvel::database::testing {

std::vector<std::string> trade_ids(const std::vector<records::TradeRecord>& trades) {
  std::vector<std::string> out;
  for (const auto& t : trades) out.push_back(t.id);
  return out;
}

nlohmann::json TradeDatabase::json_column(const std::string& id, const std::string& name) {
  auto raw = raw_connection(path_);
  // A column name can't be a bound parameter, so it is joined into the SQL, while the id is bound.
  SQLite::Statement q(raw, "SELECT " + name + " FROM trades WHERE id = ?1");
  q.bind(1, id);
  // For an unknown id there is no row, and getColumn then throws.
  q.executeStep();
  return nlohmann::json::parse(q.getColumn(0).getString());
}

}  // namespace quorvel::database::testing
