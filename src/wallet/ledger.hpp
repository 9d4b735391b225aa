#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/custom_query.hpp"
#include "records/balance_records.hpp"
#include "runtime/result.hpp"

namespace quorvel::database {
class Database;
}

// The lamport ledger on quorvel.db: balance rows per wallet, balance locks
// and the fee log. Each function runs on one connection, synchronously, with
// `now` the synchronised clock's milliseconds at the request.
namespace quorvel::wallet {

// What a wallet without a row starts with: 10 SOL, simulated.
inline constexpr std::string_view kStartingLamports = "10000000000";
inline constexpr std::int64_t kLockLifetimeMs = 300'000;
// The wallet id of locks and fee rows.
inline constexpr std::string_view kDefaultWallet = "default";

// Creation statements shared with the start-up repair.
inline constexpr database::ConstantSql kCreateFeesLog =
    "CREATE TABLE IF NOT EXISTS fees_log (id TEXT PRIMARY KEY, trade_id TEXT, wallet_id TEXT NOT NULL, "
    "fee_type TEXT NOT NULL CHECK (fee_type IN ('Exchange', 'Network', 'Slippage')), "
    "amount_lamports TEXT NOT NULL, transaction_signature TEXT, timestamp INTEGER NOT NULL DEFAULT 0, "
    "description TEXT NOT NULL, created_at INTEGER NOT NULL DEFAULT 0)";
inline constexpr database::ConstantSql kCreateBalanceLocks =
    "CREATE TABLE IF NOT EXISTS balance_locks (lock_id TEXT PRIMARY KEY, wallet_id TEXT NOT NULL, "
    "amount_lamports TEXT NOT NULL, trade_id TEXT, created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL)";
inline constexpr database::ConstantSql kCreateLocksWalletIndex =
    "CREATE INDEX IF NOT EXISTS idx_balance_locks_wallet ON balance_locks (wallet_id)";
inline constexpr database::ConstantSql kCreateLocksExpiresIndex =
    "CREATE INDEX IF NOT EXISTS idx_balance_locks_expires ON balance_locks (expires_at)";

// One balance lock, as kept in memory and in `balance_locks`.
struct BalanceLock {
  std::string lock_id;  // "lock_" + wallet id + "_" + created_at
  std::string wallet_id;
  std::string amount_lamports;
  std::optional<std::string> trade_id;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;  // created_at + kLockLifetimeMs

  bool operator==(const BalanceLock&) const = default;
};

// A closed or opened trade's amounts, lamports as decimal text. Only the
// three component fees are recorded; an empty or "0" fee is skipped.
struct TradeApplication {
  std::string trade_id;
  std::string amount_lamports;
  std::string exchange_fee_lamports;
  std::string network_fee_lamports;
  std::string slippage_lamports;
  std::string total_fee_lamports;
};

// A lamport amount text: an optional "+", then digits only, within 64 bits.
std::optional<std::uint64_t> read_lamports(std::string_view text);

// The four tables and the two lock indexes, each when missing; stops at the
// first failure.
runtime::Status create_balance_tables(database::Database& db);

// The wallet's row; a wallet without one gets a simulated row of 10 SOL (a
// failed insert is only logged, the fresh balance answered all the same).
runtime::Result<records::WalletBalance> get_or_init_wallet_balance(database::Database& db, const std::string& wallet_id,
                                                       std::int64_t now);
// Replaces the wallet's row by a simulated one holding `initial_lamports`
// (stored as given) available and in total.
runtime::Status init_simulation_balance(database::Database& db, const std::string& wallet_id,
                               const std::string& initial_lamports, std::int64_t now);

// Moves `amount_lamports` from available to locked under a new lock, in one
// transaction; errors "Invalid lamports amount", "Invalid available balance",
// "Insufficient balance: available {} lamports, required {} lamports" or the
// database's.
runtime::Result<BalanceLock> lock_funds(database::Database& db, const std::string& wallet_id,
                               const std::string& amount_lamports, const std::string& trade_id, std::int64_t now);
// Gives the lock's lamports back to available (locked not below 0) and drops
// its row, in one transaction.
runtime::Status release_lock(database::Database& db, const BalanceLock& lock, std::int64_t now);
// Releases every lock whose expiry lies before `now` (one expiring at `now`
// stays), rows from earlier runs included, in one transaction. The ids released.
runtime::Result<std::vector<std::string>> purge_expired_locks(database::Database& db, std::int64_t now);

// Writes the trade's non-zero fees to the fee log under kDefaultWallet; rows
// written before a failure stay.
runtime::Status record_trade_fees(database::Database& db, const TradeApplication& trade, std::int64_t now);
// The wallet's fee log summed per fee type.
runtime::Result<records::BalanceStats> fee_stats(database::Database& db, const std::string& wallet_id);

// Compares the stored total with the chain balance: the comparison time is
// always noted, and a difference above 1,000,000 lamports replaces available
// and total by the chain balance (true). Error "Invalid RPC balance" for a
// balance text that does not read.
runtime::Result<bool> reconcile_with_rpc(database::Database& db, const std::string& wallet_id,
                                const std::string& rpc_balance_lamports, std::int64_t now);

}  // namespace quorvel::wallet
