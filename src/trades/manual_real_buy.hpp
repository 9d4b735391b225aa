#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trades {

// The swap of a real manual trade, its spread check skipped when asked (the
// trade command: the user picked the token): the record takes the signature
// and, when the answer carries readable figures, the executed price and
// token amount (the token's decimals looked up for at most 10 s, 6 after
// that, and stored). The keys stay in the wallet cache: the swap takes them
// from there. Answers the swap API's answer. Errors: "Wallet must be
// unlocked for real trades", "Jupiter Ultra error: {}", "No signature in
// Jupiter response". `execution_mode` is only logged.
runtime::Task<runtime::Result<nlohmann::json>> execute_manual_real_buy(records::TradeRecord& trade, const database::DatabasePool& pool,
                                                              const std::string& execution_mode,
                                                              bool skip_spread_check);

}  // namespace quorvel::trades
