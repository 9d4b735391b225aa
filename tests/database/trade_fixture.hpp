#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "support/db_files.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::database::testing {

// Column values as SQL literals, over the defaults of a plain open trade.
using quorvel::testing::Columns;
using quorvel::testing::insert_trade_sql;

std::vector<std::string> trade_ids(const std::vector<records::TradeRecord>& trades);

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
