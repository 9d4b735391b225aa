#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trading {

// What a real sale actually brought, read from the swap API's execute answer
// rather than from our own estimate.
struct ExecutionAmounts {
  double tokens_sold = 0.0;
  double sol_received = 0.0;
  double sell_price = 0.0;  // SOL per token
  double pnl_sol = 0.0;     // against the reference amount
  double pnl_pct = 0.0;
  bool estimated = false;  // from the estimate the sale was sized from, not the answer
};

// Reads what the wallet gave and got (details.execution's totals,
// wallet_amounts.hpp: decimal texts of base units and lamports) of a real
// sell's result, with the
// token's decimals from its metadata row (9 without one), and measures the
// proceeds against `reference_sol`. An input of 0 fails ("No tokens sold in
// Jupiter execution"): the price would not be a number. Prints the figures
// on success only.
runtime::Task<runtime::Result<ExecutionAmounts>> parse_jupiter_execution_amounts(const nlohmann::json& sell_result,
                                                                        std::string mint,
                                                                        const database::DatabasePool& pool,
                                                                        double reference_sol);

// What a landed sale of the whole position brought: as its `result` reports
// it, else (warned under `tag`) the estimate it was sized from, every token
// held at `estimate_price`. A sale that went through thus closes its trade
// instead of failing on every tick; only without a price above 0 does it
// fail, with the reading's error.
runtime::Task<runtime::Result<ExecutionAmounts>> landed_sale_amounts(const nlohmann::json& result,
                                                            const records::TradeRecord& trade,
                                                            const database::DatabasePool& pool,
                                                            double estimate_price, std::string_view tag);

}  // namespace quorvel::trading
