#include "wallet/ledger.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "database/database.hpp"
#include "log/log.hpp"
#include "utils/parse_number.hpp"

namespace quorvel::wallet {
namespace {

using database::ConstantSql;
using database::Database;
using database::QueryAccess;

const logging::Logger kLog{"quorvel_v2_lib::balance_service"};

constexpr ConstantSql kCreateWalletBalances =
    "CREATE TABLE IF NOT EXISTS wallet_balances (wallet_id TEXT PRIMARY KEY, "
    "mode TEXT NOT NULL CHECK (mode IN ('SIMULATION', 'REAL')), available_lamports TEXT NOT NULL DEFAULT '0', "
    "locked_lamports TEXT NOT NULL DEFAULT '0', total_lamports TEXT NOT NULL DEFAULT '0', "
    "last_updated INTEGER NOT NULL DEFAULT 0, last_rpc_sync INTEGER, created_at INTEGER NOT NULL DEFAULT 0)";
constexpr ConstantSql kCreateSimPositions =
    "CREATE TABLE IF NOT EXISTS sim_positions (id TEXT PRIMARY KEY, wallet_id TEXT NOT NULL, mint TEXT NOT NULL, "
    "token_amount TEXT NOT NULL DEFAULT '0', average_price_lamports TEXT NOT NULL DEFAULT '0', "
    "total_cost_lamports TEXT NOT NULL DEFAULT '0', last_updated INTEGER NOT NULL, UNIQUE (wallet_id, mint))";

constexpr ConstantSql kSelectWallet = "SELECT * FROM wallet_balances WHERE wallet_id = ?1 LIMIT 1";
constexpr ConstantSql kInitSimulationWallet =
    "INSERT OR REPLACE INTO wallet_balances (wallet_id, mode, available_lamports, locked_lamports, total_lamports, "
    "last_updated) VALUES (?1, 'SIMULATION', ?2, '0', ?2, ?3)";
constexpr ConstantSql kInsertLock =
    "INSERT INTO balance_locks (lock_id, wallet_id, amount_lamports, trade_id, created_at, expires_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr ConstantSql kMoveAmounts =
    "UPDATE wallet_balances SET available_lamports = ?1, locked_lamports = ?2, last_updated = ?3 WHERE wallet_id = ?4";
constexpr ConstantSql kDeleteLock = "DELETE FROM balance_locks WHERE lock_id = ?1";
constexpr ConstantSql kSelectExpiredLocks =
    "SELECT lock_id, wallet_id, amount_lamports FROM balance_locks WHERE expires_at < ?1 ORDER BY created_at";
constexpr ConstantSql kInsertFee =
    "INSERT INTO fees_log (wallet_id, trade_id, fee_type, amount_lamports, description, created_at) "
    "VALUES ('default', ?1, ?2, ?3, ?4, ?5)";
constexpr ConstantSql kSumFees =
    "SELECT fee_type, SUM(CAST(amount_lamports AS INTEGER)) AS total_amount, description FROM fees_log "
    "WHERE wallet_id = ?1 GROUP BY fee_type";
constexpr ConstantSql kMarkRpcSync = "UPDATE wallet_balances SET last_rpc_sync = ?1 WHERE wallet_id = ?2";
constexpr ConstantSql kTakeChainBalance =
    "UPDATE wallet_balances SET available_lamports = ?1, total_lamports = ?1, last_updated = ?2, last_rpc_sync = ?2 "
    "WHERE wallet_id = ?3";

constexpr std::uint64_t kReconcileTolerance = 1'000'000;

template <class T>
runtime::Status status_of(const runtime::Result<T>& outcome) {
  if (!outcome.ok()) return runtime::Error{outcome.error()};
  return {};
}

std::uint64_t lamports_or_zero(std::string_view text) { return read_lamports(text).value_or(0); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

runtime::Status move_amounts(Database& db, const std::string& wallet_id, std::uint64_t available, std::uint64_t locked,
                    std::int64_t now) {
  return status_of(
      db.execute_statement(kMoveAmounts, {std::to_string(available), std::to_string(locked), now, wallet_id}));
}

std::string text_of(const nlohmann::json& row, const char* key) {
  const auto found = row.find(key);
  return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
}

runtime::Result<std::optional<records::WalletBalance>> read_wallet(Database& db, const std::string& wallet_id) {
  runtime::Result<std::vector<nlohmann::json>> rows = db.execute_custom_query(kSelectWallet, {wallet_id}, QueryAccess::ReadWrite);
  if (!rows.ok()) return runtime::Error{rows.error()};
  if (rows->empty()) return std::optional<records::WalletBalance>();
  return std::optional<records::WalletBalance>(records::WalletBalance::from_json_value(rows->front()));
}

// Drops the lock's row and gives its lamports back to the wallet's row, when
// there is one: available grows, locked shrinks but not below 0.
runtime::Status give_back(Database& db, const std::string& lock_id, std::uint64_t amount,
                 const std::optional<records::WalletBalance>& wallet, std::int64_t now) {
  if (runtime::Status deleted = status_of(db.execute_statement(kDeleteLock, {lock_id})); !deleted.ok()) return deleted;
  if (!wallet) return {};
  const std::uint64_t locked = lamports_or_zero(wallet->locked_lamports);
  return move_amounts(db, wallet->wallet_id, saturating_add(lamports_or_zero(wallet->available_lamports), amount),
                      locked > amount ? locked - amount : 0, now);
}

// The fee log's kinds, in the order a trade's fees are written.
struct FeeKind {
  records::FeeType type;
  const char* name;
  const char* description;
  std::string TradeApplication::*amount;
};
const FeeKind kFeeKinds[] = {
    {records::FeeType::Exchange, "Exchange", "Exchange fee", &TradeApplication::exchange_fee_lamports},
    {records::FeeType::Network, "Network", "Network fee", &TradeApplication::network_fee_lamports},
    {records::FeeType::Slippage, "Slippage", "Slippage cost", &TradeApplication::slippage_lamports},
};

// Any name but "Network" and "Slippage" counts as an exchange fee.
records::FeeType fee_type_of(std::string_view name) {
  for (const FeeKind& kind : kFeeKinds) {
    if (name == kind.name) return kind.type;
  }
  return records::FeeType::Exchange;
}

}  // namespace

std::optional<std::uint64_t> read_lamports(std::string_view text) {
  const runtime::Result<std::uint64_t> value = utils::parse_u64(text);
  if (!value.ok()) return std::nullopt;
  return *value;
}

runtime::Status create_balance_tables(Database& db) {
  for (const ConstantSql statement : {kCreateWalletBalances, kCreateFeesLog, kCreateBalanceLocks, kCreateSimPositions,
                                      kCreateLocksWalletIndex, kCreateLocksExpiresIndex}) {
    if (runtime::Status created = status_of(db.execute_statement(statement, {})); !created.ok()) return created;
  }
  return {};
}

runtime::Result<records::WalletBalance> get_or_init_wallet_balance(Database& db, const std::string& wallet_id, std::int64_t now) {
  runtime::Result<std::optional<records::WalletBalance>> stored_row = read_wallet(db, wallet_id);
  if (!stored_row.ok()) return runtime::Error{stored_row.error()};
  if (*stored_row) return **stored_row;
  if (runtime::Status stored = init_simulation_balance(db, wallet_id, std::string(kStartingLamports), now); !stored.ok()) {
    kLog.warn("Failed to auto-initialize wallet {}: {}", wallet_id, stored.error());
  }
  records::WalletBalance fresh;
  fresh.wallet_id = wallet_id;
  fresh.available_lamports = std::string(kStartingLamports);
  fresh.total_lamports = std::string(kStartingLamports);
  fresh.last_updated = now;
  return fresh;
}

runtime::Status init_simulation_balance(Database& db, const std::string& wallet_id, const std::string& initial_lamports,
                               std::int64_t now) {
  return status_of(db.execute_statement(kInitSimulationWallet, {wallet_id, initial_lamports, now}));
}

runtime::Result<BalanceLock> lock_funds(Database& db, const std::string& wallet_id, const std::string& amount_lamports,
                               const std::string& trade_id, std::int64_t now) {
  const std::optional<std::uint64_t> amount = read_lamports(amount_lamports);
  if (!amount) return runtime::Result<BalanceLock>::failure("Invalid lamports amount");

  // A refusal still commits what came before it: the wallet's first row.
  runtime::Result<BalanceLock> outcome = runtime::Result<BalanceLock>::failure("");
  const runtime::Status committed = db.in_immediate_transaction([&]() -> runtime::Status {
    runtime::Result<records::WalletBalance> balance = get_or_init_wallet_balance(db, wallet_id, now);
    if (!balance.ok()) return runtime::Error{balance.error()};
    const std::optional<std::uint64_t> available = read_lamports(balance->available_lamports);
    if (!available) {
      outcome = runtime::Result<BalanceLock>::failure("Invalid available balance");
      return {};
    }
    if (*amount > *available) {
      outcome = runtime::Result<BalanceLock>::failure(fmt::format(
          "Insufficient balance: available {} lamports, required {} lamports", *available, *amount));
      return {};
    }
    BalanceLock lock{fmt::format("lock_{}_{}", wallet_id, now), wallet_id, std::to_string(*amount), trade_id, now,
                     now + kLockLifetimeMs};
    runtime::Status inserted = status_of(db.execute_statement(
        kInsertLock, {lock.lock_id, lock.wallet_id, lock.amount_lamports, trade_id, lock.created_at, lock.expires_at}));
    if (!inserted.ok()) return inserted;
    const std::uint64_t locked = lamports_or_zero(balance->locked_lamports);
    if (runtime::Status moved = move_amounts(db, wallet_id, *available - *amount, saturating_add(locked, *amount), now);
        !moved.ok()) {
      return moved;
    }
    outcome = std::move(lock);
    return {};
  });
  if (!committed.ok()) return runtime::Error{committed.error()};
  return outcome;
}

runtime::Status release_lock(Database& db, const BalanceLock& lock, std::int64_t now) {
  return db.in_immediate_transaction([&]() -> runtime::Status {
    runtime::Result<records::WalletBalance> balance = get_or_init_wallet_balance(db, lock.wallet_id, now);
    if (!balance.ok()) return runtime::Error{balance.error()};
    return give_back(db, lock.lock_id, lamports_or_zero(lock.amount_lamports), *balance, now);
  });
}

runtime::Result<std::vector<std::string>> purge_expired_locks(Database& db, std::int64_t now) {
  std::vector<std::string> released;
  const runtime::Status committed = db.in_immediate_transaction([&]() -> runtime::Status {
    runtime::Result<std::vector<nlohmann::json>> expired = db.execute_custom_query(kSelectExpiredLocks, {now}, QueryAccess::ReadWrite);
    if (!expired.ok()) return runtime::Error{expired.error()};
    for (const nlohmann::json& row : *expired) {
      const std::string lock_id = text_of(row, "lock_id");
      runtime::Result<std::optional<records::WalletBalance>> wallet = read_wallet(db, text_of(row, "wallet_id"));
      if (!wallet.ok()) return runtime::Error{wallet.error()};
      runtime::Status returned = give_back(db, lock_id, lamports_or_zero(text_of(row, "amount_lamports")), *wallet, now);
      if (!returned.ok()) return returned;
      released.push_back(lock_id);
    }
    return {};
  });
  if (!committed.ok()) return runtime::Error{committed.error()};
  return released;
}

runtime::Status record_trade_fees(Database& db, const TradeApplication& trade, std::int64_t now) {
  for (const FeeKind& kind : kFeeKinds) {
    const std::string& amount = trade.*kind.amount;
    if (amount.empty() || amount == "0") continue;
    runtime::Status written = status_of(db.execute_statement(
        kInsertFee, {trade.trade_id, std::string(kind.name), amount, std::string(kind.description), now}));
    if (!written.ok()) return written;
  }
  return {};
}

runtime::Result<records::BalanceStats> fee_stats(Database& db, const std::string& wallet_id) {
  runtime::Result<std::vector<nlohmann::json>> rows = db.execute_custom_query(kSumFees, {wallet_id}, QueryAccess::ReadWrite);
  if (!rows.ok()) return runtime::Error{rows.error()};
  records::BalanceStats stats;
  std::int64_t total = 0;
  for (const nlohmann::json& row : *rows) {
    const auto type = row.find("fee_type");
    const auto sum = row.find("total_amount");
    const auto description = row.find("description");
    if (type == row.end() || !type->is_string() || sum == row.end() || !sum->is_number_integer() ||
        description == row.end() || !description->is_string()) {
      continue;
    }
    const auto amount = sum->get<std::int64_t>();
    stats.fee_breakdown.push_back({fee_type_of(type->get_ref<const std::string&>()), std::to_string(amount),
                                   description->get<std::string>()});
    if (__builtin_add_overflow(total, amount, &total)) {
      total = amount > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
  }
  stats.total_fees_lamports = std::to_string(total);
  return stats;
}

runtime::Result<bool> reconcile_with_rpc(Database& db, const std::string& wallet_id, const std::string& rpc_balance_lamports,
                                std::int64_t now) {
  const std::optional<std::uint64_t> chain = read_lamports(rpc_balance_lamports);
  if (!chain) return runtime::Result<bool>::failure("Invalid RPC balance");
  runtime::Result<records::WalletBalance> balance = get_or_init_wallet_balance(db, wallet_id, now);
  if (!balance.ok()) return runtime::Error{balance.error()};
  const std::uint64_t stored = lamports_or_zero(balance->total_lamports);
  if (stored == *chain) return false;

  if (runtime::Status marked = status_of(db.execute_statement(kMarkRpcSync, {now, wallet_id})); !marked.ok()) {
    return runtime::Error{marked.error()};
  }
  const std::uint64_t difference = stored > *chain ? stored - *chain : *chain - stored;
  kLog.warn("🚨 Balance reconciliation needed for wallet {}: DB={} lamports, RPC={} lamports, diff={} lamports",
            wallet_id, stored, *chain, difference);
  if (difference <= kReconcileTolerance) return false;
  if (runtime::Status taken = status_of(db.execute_statement(kTakeChainBalance, {std::to_string(*chain), now, wallet_id}));
      !taken.ok()) {
    return runtime::Error{taken.error()};
  }
  return true;
}

}  // namespace quorvel::wallet
