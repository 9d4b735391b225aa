/*
 * Checks the wallet ledger in SQLite: balances, locks on funds, trade fees and the comparison with
 * the balance on chain. A lock moves an amount from available to locked, and a release or the
 * purge of expired locks moves it back. Amounts are decimal text and the time is passed in, so
 * ids, expiry times and rows can be compared exactly. The tests act through the ledger's functions
 * and then read the rows with plain SQL, partly over a second connection, or plant rows the
 * functions would not write themselves.
 */
#include "wallet/ledger.hpp"

#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>

#include "support/db_files.hpp"
#include "support/log_capture.hpp"

namespace quorvel::wallet {
namespace {

using database::testing::FreshDatabase;
using ::testing::ElementsAre;

// Milliseconds since the Unix epoch. Being fixed, it makes lock ids predictable, such as
// lock_default_1700000000000.
constexpr std::int64_t kNow = 1'700'000'000'000;

// A ledger on a fresh quorvel.db, its tables made as the service makes them.
class LedgerTest : public FreshDatabase {
 protected:
  void SetUp() override {
    // The base class has to go first, as db_ is used on the next line. A failed assertion in SetUp
    // keeps the test body from running.
    FreshDatabase::SetUp();
    ASSERT_TRUE(create_balance_tables(*db_).ok());
  }

  // "available|locked|total" of a wallet's row.
  std::string amounts(const std::string& wallet) {
    // Expected values are in SQL's quoted form: text stands in single quotes, numbers are bare and
    // a missing value is NULL. Joining with || gives NULL as soon as one part is NULL.
    return value("SELECT available_lamports || '|' || locked_lamports || '|' || total_lamports "
                 "FROM wallet_balances WHERE wallet_id = '" + wallet + "'");
  }
  std::string lock_count() { return value("SELECT count(*) FROM balance_locks"); }
};

TEST_F(LedgerTest, ANewDatabaseGetsTheLedgerTablesAndTheLockIndexesOnly) {
  auto raw = database::testing::raw_connection(path_);
  const auto tables = database::testing::table_names(raw);
  for (const char* table : {"wallet_balances", "fees_log", "balance_locks", "sim_positions"}) {
    EXPECT_THAT(tables, ::testing::Contains(table));
  }
  const auto indexes = database::testing::index_descriptions(raw);
  EXPECT_THAT(indexes, ::testing::Contains("idx_balance_locks_wallet ON balance_locks(wallet_id)"));
  EXPECT_THAT(indexes, ::testing::Contains("idx_balance_locks_expires ON balance_locks(expires_at)"));
  // The checks above only ask that names are present, so the absence of this index needs a query
  // of its own.
  EXPECT_EQ(value("SELECT count(*) FROM sqlite_master WHERE name = 'idx_fees_log_wallet'"), "0");
}

TEST_F(LedgerTest, ASecondStartChangesNothing) {
  // The lock also creates the wallet's row, and the fee of 7 adds one to fees_log, so a second
  // start that emptied or rebuilt those tables would show.
  ASSERT_TRUE(lock_funds(*db_, "default", "500", "trade-1", kNow).ok());
  ASSERT_TRUE(record_trade_fees(*db_, {"trade-1", "500", "7", "", "", "7"}, kNow).ok());
  auto raw = database::testing::raw_connection(path_);
  const auto schema_before = database::testing::quoted(raw, "SELECT group_concat(sql, ';') FROM sqlite_master");
  const auto rows_before = database::testing::all_rows(raw);
  ASSERT_TRUE(create_balance_tables(*db_).ok());
  EXPECT_EQ(database::testing::quoted(raw, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema_before);
  EXPECT_EQ(database::testing::all_rows(raw), rows_before);
}

// The insert is plain SQL, so it is the database that refuses a wrong mode, whatever code does the
// writing. Case matters: "simulation" is refused.
TEST_F(LedgerTest, OnlyTheTwoModesAreStored) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SIMULATION", true}, {"REAL", true}, {"simulation", false}, {"LIVE", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const auto insert = [&] {
      // OR REPLACE lets each accepted mode take over the row of 'w' left by the case before, so a
      // repeated wallet id cannot be the cause of a refusal.
      run("INSERT OR REPLACE INTO wallet_balances (wallet_id, mode, last_updated) VALUES ('w', '" + c.first + "', 1)");
    };
    if (c.second) {
      EXPECT_NO_THROW(insert());
    } else {
      EXPECT_ANY_THROW(insert());
    }
  }
}

// One SOL is 1,000,000,000 lamports, so ten are 10000000000.
TEST_F(LedgerTest, AnUnknownWalletStartsWithTenSimulatedSol) {
  const auto balance = get_or_init_wallet_balance(*db_, "fresh", kNow);
  ASSERT_TRUE(balance.ok()) << balance.error();
  EXPECT_EQ(balance->mode, "SIMULATION");
  EXPECT_EQ(balance->available_lamports, "10000000000");
  EXPECT_EQ(balance->locked_lamports, "0");
  EXPECT_EQ(balance->total_lamports, "10000000000");
  EXPECT_EQ(balance->last_updated, kNow);
  EXPECT_FALSE(balance->last_rpc_sync);
  EXPECT_EQ(amounts("fresh"), "'10000000000|0|10000000000'");
  // Read back, the stored row answers.
  EXPECT_EQ(*get_or_init_wallet_balance(*db_, "fresh", kNow + 5), *balance);
}

// Every column starts with a value that differs from the expected one, so a column left over from
// the REAL row would show.
TEST_F(LedgerTest, ASimulationBalanceReplacesTheWholeRow) {
  run("INSERT INTO wallet_balances (wallet_id, mode, available_lamports, locked_lamports, total_lamports, "
      "last_updated, last_rpc_sync) VALUES ('w', 'REAL', '1', '2', '3', 4, 5)");
  ASSERT_TRUE(init_simulation_balance(*db_, "w", "777", kNow).ok());
  EXPECT_EQ(amounts("w"), "'777|0|777'");
  // quote() turns the missing sync time into the text NULL; without it the whole joined string
  // would be NULL.
  EXPECT_EQ(value("SELECT mode || '|' || last_updated || '|' || quote(last_rpc_sync) FROM wallet_balances"),
            "'SIMULATION|1700000000000|NULL'");
}

struct LockCase {
  const char* amount;
  const char* error;          // empty: the lock is taken
  const char* after;          // available|locked|total of the wallet afterwards
};

// The amount is parsed before the wallet is looked up. An unreadable amount therefore leaves no
// row, while a readable one that is too large first creates the wallet with its ten SOL and is
// then refused. A leading plus is accepted, blanks and fractions are not, and 18446744073709551616
// is one more than 64 unsigned bits can hold.
TEST_F(LedgerTest, LockAmountsOnAFreshWallet) {
  const std::vector<LockCase> cases = {
      {"10000000000", "", "'0|10000000000|10000000000'"},
      {"+5", "", "'9999999995|5|10000000000'"},
      {"10000000001", "Insufficient balance: available 10000000000 lamports, required 10000000001 lamports",
       "'10000000000|0|10000000000'"},
      {"-5", "Invalid lamports amount", "NULL"},
      {" 5", "Invalid lamports amount", "NULL"},
      {"", "Invalid lamports amount", "NULL"},
      {"5.0", "Invalid lamports amount", "NULL"},
      {"18446744073709551616", "Invalid lamports amount", "NULL"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.amount);
    // Wallet and time are the same in each round, so a lock left behind would hold the very id
    // that the next one needs.
    run("DELETE FROM wallet_balances; DELETE FROM balance_locks");
    const auto lock = lock_funds(*db_, "default", c.amount, "trade-1", kNow);
    // The error column is never null; an empty string marks the rows where the lock must succeed.
    if (*c.error) {
      ASSERT_FALSE(lock.ok());
      EXPECT_EQ(lock.error(), c.error);
      EXPECT_EQ(lock_count(), "0");
    } else {
      ASSERT_TRUE(lock.ok()) << lock.error();
      EXPECT_EQ(lock->lock_id, "lock_default_1700000000000");
      EXPECT_EQ(lock->trade_id, "trade-1");
      // A lock lasts 300,000 milliseconds, which is five minutes.
      EXPECT_EQ(lock->expires_at, kNow + 300'000);
      EXPECT_EQ(value("SELECT lock_id || '|' || amount_lamports || '|' || trade_id || '|' || expires_at "
                      "FROM balance_locks"),
                "'lock_default_1700000000000|" + lock->amount_lamports + "|trade-1|1700000300000'");
    }
    EXPECT_EQ(amounts("default"), c.after);
  }
}

// An unreadable available amount stops the lock, since there is nothing to measure the request
// against.
TEST_F(LedgerTest, UnreadableStoredAmounts) {
  run("INSERT INTO wallet_balances (wallet_id, mode, available_lamports, locked_lamports, last_updated) "
      "VALUES ('bad', 'SIMULATION', 'abc', '0', 1), ('odd', 'SIMULATION', '100', 'abc', 1)");
  const auto refused = lock_funds(*db_, "bad", "1", "t", kNow);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Invalid available balance");
  // An unreadable locked amount counts as 0.
  ASSERT_TRUE(lock_funds(*db_, "odd", "40", "t", kNow).ok());
  // 100 - 40 leaves 60 available, and 0 + 40 are locked. The total was not given and stays 0,
  // because a lock moves funds without working out the total again.
  EXPECT_EQ(amounts("odd"), "'60|40|0'");
}

// The id is made of the wallet and the millisecond, so the second lock collides with the first.
// The balance must still show only the first 100 taken: the change to the wallet and the new lock
// row stand or fall together.
TEST_F(LedgerTest, TwoLocksInOneMillisecondTakeOneAndChangeNothingElse) {
  ASSERT_TRUE(lock_funds(*db_, "default", "100", "first", kNow).ok());
  const auto second = lock_funds(*db_, "default", "200", "second", kNow);
  ASSERT_FALSE(second.ok());
  EXPECT_THAT(second.error(), ::testing::HasSubstr("UNIQUE constraint failed: balance_locks.lock_id"));
  EXPECT_EQ(amounts("default"), "'9999999900|100|10000000000'");
  EXPECT_EQ(value("SELECT group_concat(trade_id) FROM balance_locks"), "'first'");
}

TEST_F(LedgerTest, AReleaseGivesTheWholeAmountBackAndLockedStopsAtZero) {
  const auto lock = lock_funds(*db_, "default", "300", "t", kNow);
  ASSERT_TRUE(lock.ok());
  // Makes the locked amount smaller than the lock itself. The release then adds all 300 back to
  // available, 9999999700 + 300, while locked goes to 0 instead of below it.
  run("UPDATE wallet_balances SET locked_lamports = '100'");
  ASSERT_TRUE(release_lock(*db_, *lock, kNow + 1).ok());
  EXPECT_EQ(amounts("default"), "'10000000000|0|10000000000'");
  EXPECT_EQ(lock_count(), "0");
}

TEST_F(LedgerTest, ThePurgeReleasesLocksPastTheirExpiryOnly) {
  // Two locks left by an earlier run: one expired a millisecond ago, one expires now.
  run("INSERT INTO wallet_balances (wallet_id, mode, available_lamports, locked_lamports, total_lamports, "
      "last_updated) VALUES ('default', 'SIMULATION', '700', '300', '1000', 1);"
      "INSERT INTO balance_locks VALUES ('lock_old', 'default', '200', 't1', 1, 1699999999999);"
      "INSERT INTO balance_locks VALUES ('lock_now', 'default', '100', 't2', 2, 1700000000000);"
      "INSERT INTO balance_locks VALUES ('lock_gone', 'nobody', '50', 't3', 3, 5)");
  // A lock is purged when its expiry is less than the given time, so one that expires at exactly
  // 1700000000000 stays.
  const auto released = purge_expired_locks(*db_, kNow);
  ASSERT_TRUE(released.ok()) << released.error();
  // A lock whose wallet has no row is still removed and reported; it must not bring a wallet into
  // being, as the last check confirms.
  EXPECT_THAT(*released, ElementsAre("lock_old", "lock_gone"));
  // Only lock_old's 200 come back: 700 + 200 are available and 300 - 200 remain locked.
  EXPECT_EQ(amounts("default"), "'900|100|1000'");
  EXPECT_EQ(value("SELECT group_concat(lock_id) FROM balance_locks"), "'lock_now'");
  EXPECT_EQ(value("SELECT count(*) FROM wallet_balances WHERE wallet_id = 'nobody'"), "0");
}

struct FeeCase {
  // After the id and the trade's amount come the exchange, network and slippage fees and their
  // total, so t3 adds up as 300 + 10 + 150 = 460. The total gets no row of its own.
  TradeApplication trade;
  std::vector<std::string> rows;  // fee_type|amount|description|wallet
};

// An empty part and a "0" are treated alike: neither writes a row, so t2 leaves the log empty.
TEST_F(LedgerTest, TradeFeesWriteTheirNonZeroParts) {
  const std::vector<FeeCase> cases = {
      {{"t1", "1000", "0", "", "5000", "5000"}, {"Slippage|5000|Slippage cost|default"}},
      {{"t2", "1000", "", "0", "", "0"}, {}},
      {{"t3", "1000", "300", "10", "150", "460"},
       {"Exchange|300|Exchange fee|default", "Network|10|Network fee|default", "Slippage|150|Slippage cost|default"}},
  };
  for (const FeeCase& c : cases) {
    SCOPED_TRACE(c.trade.trade_id);
    run("DELETE FROM fees_log");
    ASSERT_TRUE(record_trade_fees(*db_, c.trade, kNow).ok());
    auto raw = database::testing::raw_connection(path_);
    // Sorting by rowid gives the order of writing, which is exchange, network, slippage.
    SQLite::Statement q(raw, "SELECT fee_type || '|' || amount_lamports || '|' || description || '|' || wallet_id "
                             "FROM fees_log ORDER BY rowid");
    std::vector<std::string> rows;
    while (q.executeStep()) rows.push_back(q.getColumn(0).getString());
    EXPECT_EQ(rows, c.rows);
  }
  // Reads what the last case left, as each round clears the log first. The id needs quote()
  // because it is NULL and would swallow the rest of the string.
  EXPECT_EQ(value("SELECT quote(id) || '|' || timestamp || '|' || created_at || '|' || trade_id FROM fees_log "
                  "LIMIT 1"),
            "'NULL|0|1700000000000|t3'");
}

TEST_F(LedgerTest, FeeStatisticsSumEachTypeOfOneWallet) {
  // The unreadable 'abc' counts as 0, so Network adds up to 100 + 250 = 350 and the total with
  // Exchange is 390. The wallet is matched in full, which keeps out the 9 of 'default_wallet'.
  run("INSERT INTO fees_log (wallet_id, fee_type, amount_lamports, description) VALUES "
      "('default', 'Network', '100', 'Network fee'), ('default', 'Network', '250', 'Network fee'), "
      "('default', 'Network', 'abc', 'Network fee'), ('default', 'Exchange', '40', 'Exchange fee'), "
      "('default_wallet', 'Slippage', '9', 'Slippage cost')");
  const auto stats = fee_stats(*db_, "default");
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->to_json(),
            R"({"total_pnl_lamports":"0","realized_pnl_lamports":"0","unrealized_pnl_lamports":"0",)"
            R"("total_fees_lamports":"390","fee_breakdown":[{"fee_type":"Exchange","amount_lamports":"40",)"
            R"("description":"Exchange fee"},{"fee_type":"Network","amount_lamports":"350","description":"Network fee"}]})");

  // A wallet without fees is no error: it gets a total of 0 and an empty breakdown.
  const auto empty = fee_stats(*db_, "nobody");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->total_fees_lamports, "0");
  EXPECT_TRUE(empty->fee_breakdown.empty());

  // A broken fee log is an error, not a clean record.
  run("DROP TABLE fees_log");
  // Comes last because the test can no longer use the table once it is dropped.
  const auto broken = fee_stats(*db_, "default");
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), ::testing::HasSubstr("no such table: fees_log"));
}

struct ReconcileCase {
  std::uint64_t chain;
  bool replaced;
  const char* after;     // available|locked|total
  // Part of the expected log line; the first case has none because both balances are equal.
  const char* warning;   // empty: no line
};

// The chain's balance is compared with the stored total, so the 1000 locked lamports are no
// difference by themselves. Any difference is logged and sets the sync time, but the amounts are
// replaced only above 1,000,000: a difference of exactly that keeps them, 1,000,001 does not.
TEST_F(LedgerTest, ReconciliationTakesTheChainBalanceBeyondOneMillionLamports) {
  const std::vector<ReconcileCase> cases = {
      {10'000'000'000, false, "'9999999000|1000|10000000000'", ""},
      {9'999'100'000, false, "'9999999000|1000|10000000000'",
       "DB=10000000000 lamports, RPC=9999100000 lamports, diff=900000 lamports"},
      {9'999'000'000, false, "'9999999000|1000|10000000000'", "diff=1000000 lamports"},
      {10'001'000'001, true, "'10001000001|1000|10001000001'", "diff=1000001 lamports"},
  };
  for (const ReconcileCase& c : cases) {
    SCOPED_TRACE(c.chain);
    run("DELETE FROM wallet_balances; DELETE FROM balance_locks");
    ASSERT_TRUE(lock_funds(*db_, "w", "1000", "t", kNow).ok());
    quorvel::testing::LogCapture log;
    // The later time, kNow + 9, tells a sync time written here apart from the time of the lock.
    const auto replaced = reconcile_with_rpc(*db_, "w", std::to_string(c.chain), kNow + 9);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(*replaced, c.replaced);
    EXPECT_EQ(amounts("w"), c.after);
    const bool compared = *c.warning != '\0';
    // With equal balances the sync time stays NULL, so it does not record that a comparison
    // without a difference took place.
    EXPECT_EQ(value("SELECT last_rpc_sync FROM wallet_balances"), compared ? "1700000000009" : "NULL");
    EXPECT_EQ(log.count("🚨 Balance reconciliation needed for wallet w: "), compared ? 1u : 0u);
    if (compared) {
      EXPECT_TRUE(log.contains(c.warning));
    }
  }
  // The whole text must be a number; a leading "12" is not taken for the balance.
  const auto refused = reconcile_with_rpc(*db_, "w", "12 SOL", kNow);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Invalid RPC balance");
}

}  // namespace
}  // namespace quorvel::wallet
