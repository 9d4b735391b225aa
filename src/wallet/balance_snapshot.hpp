#pragma once

#include <memory>
#include <string_view>

#include "records/balance_records.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/balance_update.hpp"

namespace quorvel::database {
class DatabasePool;
}
namespace quorvel::wallet {
class BalanceService;

// What a snapshot is computed from besides the token cache.
struct BalanceContext {
  std::shared_ptr<const database::DatabasePool> pool;
  std::shared_ptr<const wallet::BalanceService> service;
};

// The account in the stored trading mode, computed afresh from the stored
// trades, the token cache's prices and the fee totals; nothing is kept
// between calls. Fails only when the initial balance cannot be read
// ("Failed to get initial balance: ..."); every other missing source counts
// as empty.
runtime::Task<runtime::Result<records::BalanceSnapshot>> calculate_balance_snapshot(const BalanceContext& context,
                                                                  const BalanceUpdate& update);

// A ledger lamport total as SOL: an unsigned decimal with an optional "+";
// anything else (empty, negative, other characters, beyond 64 bits) is 0.
double lamports_text_to_sol(std::string_view lamports);

}  // namespace quorvel::wallet
