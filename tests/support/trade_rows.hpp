#pragma once

#include <map>
#include <string>

namespace quorvel::testing {

// Column name to SQL literal.
using Columns = std::map<std::string, std::string>;

// "INSERT INTO trades ..." of one trade: mint 'Mint1', symbol 'SYM', name
// 'Name', 1.0 SOL at 0.01, opened at 1000 ms, 'open', 'simulation', unless
// `columns` says otherwise.
std::string insert_trade_sql(const std::string& id, const Columns& columns = {});

}  // namespace quorvel::testing
