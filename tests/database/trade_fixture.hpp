#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db_files.hpp"
#include "modules/trade_record.hpp"

namespace quorvel::database::testing {

// Column values as SQL literals, over the defaults of a plain open trade.
using Columns = std::map<std::string, std::string>;

// "INSERT INTO trades ..." of one trade: mint 'Mint1', symbol 'SYM', name
// 'Name', 1.0 SOL at 0.01, opened at 1000 ms, 'open', 'simulation', unless
// `columns` says otherwise.
std::string insert_trade_sql(const std::string& id, const Columns& columns = {});

std::vector<std::string> trade_ids(const std::vector<modules::TradeRecord>& trades);

// A database with a few helpers for trades.
class TradeDatabase : public FreshDatabase {
 protected:
  void insert_trade(const std::string& id, const Columns& columns = {}) { run(insert_trade_sql(id, columns)); }
  // quote() of one column of one trade.
  std::string column(const std::string& id, const std::string& name) {
    return value("SELECT " + name + " FROM trades WHERE id = '" + id + "'");
  }
  // A column of one trade that holds JSON text, parsed.
  nlohmann::json json_column(const std::string& id, const std::string& name);
};

}  // namespace quorvel::database::testing
