#pragma once

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "trading/buy/global_buy_engine.hpp"

namespace quorvel::trading {

// The real swap of an automatic buy and the opening of its trade. The trade
// holds its place under the open-trade limits as 'pending' before any money
// moves; a swap that spent nothing removes it, a landed swap opens it with
// the execution's signature, fee, price and token amount. Skips (a trade on
// the mint already, too little SOL) succeed without a trade. Both records
// are borrowed until the task ends.
runtime::Task<runtime::Status> run_real_buy(const BuyInputs& inputs, const records::TradeRecord& assembled,
                                   records::TradeRecord& working);

}  // namespace quorvel::trading
