#pragma once

#include <string>

#include "modules/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::modules::commands {

// The swap of a real manual trade, with the spread check skipped: the
// record takes the signature and, when the answer carries readable figures,
// the executed price and token amount (the token's decimals looked up for at
// most 10 s, 6 after that, and stored). The keys stay in the wallet cache:
// the swap takes them from there. Errors: "Wallet must be unlocked for real
// trades", "Jupiter Ultra error: {}", "No signature in Jupiter response".
// `execution_mode` is only logged.
runtime::Task<Status> execute_manual_real_buy(TradeRecord& trade, const database::DatabasePool& pool,
                                              const std::string& execution_mode);

}  // namespace quorvel::modules::commands
