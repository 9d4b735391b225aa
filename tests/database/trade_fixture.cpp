#include "trade_fixture.hpp"

#include <SQLiteCpp/Statement.h>

namespace quorvel::database::testing {

std::string insert_trade_sql(const std::string& id, const Columns& columns) {
  Columns all{{"id", "'" + id + "'"},     {"mint", "'Mint1'"},          {"symbol", "'SYM'"},
              {"name", "'Name'"},         {"amount_sol", "1.0"},        {"buy_price", "0.01"},
              {"open_date", "1000"},      {"status", "'open'"},         {"mode", "'simulation'"}};
  for (const auto& [name, literal] : columns) all[name] = literal;
  std::string names;
  std::string values;
  for (const auto& [name, literal] : all) {
    names += (names.empty() ? "" : ", ") + name;
    values += (values.empty() ? "" : ", ") + literal;
  }
  return "INSERT INTO trades (" + names + ") VALUES (" + values + ")";
}

std::vector<std::string> trade_ids(const std::vector<modules::TradeRecord>& trades) {
  std::vector<std::string> out;
  for (const auto& t : trades) out.push_back(t.id);
  return out;
}

nlohmann::json TradeDatabase::json_column(const std::string& id, const std::string& name) {
  auto raw = raw_connection(path_);
  SQLite::Statement q(raw, "SELECT " + name + " FROM trades WHERE id = ?1");
  q.bind(1, id);
  q.executeStep();
  return nlohmann::json::parse(q.getColumn(0).getString());
}

}  // namespace quorvel::database::testing
