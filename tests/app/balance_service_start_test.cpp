#include "app/balance_service_start.hpp"

#include <thread>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;

// What the stand-in start saw at each call.
struct Attempt {
  std::int64_t at_ms;  // manual time since init_balance_service began
  bool tables;         // the ledger tables existed
};

struct Case {
  int failures;             // starts that fail before one succeeds
  bool drop_tables;         // each failed start drops the ledger tables again
  std::vector<Attempt> attempts;
  std::size_t warnings;     // "Balance service init attempt" lines
  bool emergency;           // the fallback ran
  bool started;
};

// The waits double: 100, 200, 400 and 800 ms put the five attempts at 0, 100, 300, 700 and 1500.
// The fallback's sixth call follows the fifth without a wait, so 1500 stands twice.
const std::vector<Case> kCases = {
    {0, false, {{0, false}}, 0, false, true},
    {2, true, {{0, false}, {100, true}, {300, true}}, 2, false, true},
    // Repairs after the first two attempts only: the tables dropped after the
    // third stay missing.
    {5, false, {{0, false}, {100, true}, {300, true}, {700, true}, {1500, true}, {1500, true}}, 5, true, true},
    {6, true, {{0, false}, {100, true}, {300, true}, {700, false}, {1500, false}, {1500, false}}, 5, true, false},
};

// Names three tables and three indexes; the starter wants a count of 6, so one missing index
// already makes tables false.
constexpr database::ConstantSql kTablesExist =
    "SELECT count(*) AS n FROM sqlite_master WHERE name IN ('wallet_balances', 'fees_log', 'balance_locks', "
    "'idx_balance_locks_wallet', 'idx_balance_locks_expires', 'idx_fees_log_wallet')";
// SQLite drops a table's indexes with it, so three statements undo what the query above counts.
constexpr database::ConstantSql kDropTables[] = {"DROP TABLE IF EXISTS wallet_balances", "DROP TABLE IF EXISTS fees_log",
                                                 "DROP TABLE IF EXISTS balance_locks"};

// One case a test: each gets a runtime of its own, so only its pool's health
// monitor sleeps beside the start-up.
class InitBalanceServiceTest : public ::testing::TestWithParam<Case> {
 protected:
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
};

TEST_P(InitBalanceServiceTest, RetriesRepairsAndFallsBack) {
  const Case& c = GetParam();
  {
    const std::string path = database::testing::fresh_db_path();
    // An earlier run's wallet table without the others, with a real "default" row.
    database::testing::raw_connection(path).exec(
        "CREATE TABLE wallet_balances (wallet_id TEXT PRIMARY KEY, mode TEXT, available_lamports TEXT, "
        "locked_lamports TEXT, total_lamports TEXT, last_updated INTEGER, last_rpc_sync INTEGER, created_at INTEGER);"
        "INSERT INTO wallet_balances VALUES ('default', 'REAL', '1', '2', '3', 4, 5, 6)");
    auto pool = database::DatabasePool::create(path);
    ASSERT_TRUE(pool.ok()) << pool.error();

    const auto began = runtime::Clock::now();
    std::vector<Attempt> seen;
    int calls = 0;
    // Captures by reference: seen and calls must outlive the task, which the loop below runs to
    // its end.
    BalanceServiceStarter start = [&](const database::DatabasePool& p,
                                      wallet::AppHandleSlot) -> runtime::Task<runtime::Result<SharedBalanceService>> {
      // Decided before calls is raised, so the call that succeeds leaves the tables alone.
      const bool drop = c.drop_tables && calls < c.failures;
      const auto count = co_await p.with_connection<bool>(p.write_tx(), database::kPlainTexts, [drop](database::Database& db) {
        // Counted before the drop: tables tells what this attempt found, not what it left.
        const auto rows = db.execute_custom_query(kTablesExist, {}, database::QueryAccess::ReadWrite);
        if (drop) {
          for (const database::ConstantSql statement : kDropTables) (void)db.execute_statement(statement, {});
        }
        return runtime::Result<bool>(rows.ok() && rows->front().at("n") == 6);
      });
      seen.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - began).count(),
                      count.value_or(false)});
      // The comparison uses the old value of calls and the text the new one, so the first refusal
      // reads "refused 1".
      if (calls++ < c.failures) co_return runtime::Result<SharedBalanceService>::failure("refused " + std::to_string(calls));
      auto [tx, rx] = wallet::BalanceService::Channel::make();
      co_return std::make_shared<wallet::BalanceService>(std::move(tx));
    };

    quorvel::testing::LogCapture log;
    auto task = runtime::spawn(init_balance_service(*pool, wallet::make_app_handle_slot(std::nullopt), start));
    // Time moves only while the start-up waits (the pool's health monitor sleeps throughout).
    while (!task.is_finished()) {
      // Two sleepers are the health monitor and the start-up's wait. With fewer, the start-up is
      // still working, and moving the clock then would shift the recorded times.
      if (clock_.sleepers() >= 2) {
        clock_.advance(1ms);
      } else {
        std::this_thread::sleep_for(100us);
      }
    }
    const auto service = runtime::block_on(task.join());
    ASSERT_TRUE(service.ok());
    // The task itself succeeds even when no service could be made; the pointer is then null.
    EXPECT_EQ(*service != nullptr, c.started);

    ASSERT_EQ(seen.size(), c.attempts.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].at_ms, c.attempts[i].at_ms) << "attempt " << i + 1;
      EXPECT_EQ(seen[i].tables, c.attempts[i].tables) << "attempt " << i + 1;
    }
    EXPECT_EQ(log.count("WARN "), c.warnings + (c.emergency ? 1 : 0));
    EXPECT_EQ(log.count("⚠️ Balance service init attempt "), c.warnings);
    if (c.warnings > 0) {
      EXPECT_TRUE(log.contains("⚠️ Balance service init attempt 1 failed: refused 1"));
    }
    EXPECT_EQ(log.contains("🚨 CRITICAL: Balance service failed to initialize after 5 attempts!"), c.emergency);
    EXPECT_EQ(log.contains("🚨 This should NEVER happen - creating emergency fallback..."), c.emergency);
    EXPECT_EQ(log.contains("🚨 Creating EMERGENCY balance service fallback..."), c.emergency);
    EXPECT_EQ(log.contains("🚨 FATAL: Even emergency balance service failed: refused 6"), !c.started);

    auto raw = database::testing::raw_connection(path);
    if (c.emergency && !c.drop_tables) {
      // The fallback has replaced the REAL row with a simulated 10 SOL, 10000000000 lamports.
      // quote turns a NULL sync time into text; joined as it is, NULL would make the whole result
      // NULL.
      EXPECT_EQ(database::testing::quoted(raw, "SELECT mode || '|' || available_lamports || '|' || locked_lamports || "
                                               "'|' || total_lamports || '|' || quote(last_rpc_sync) FROM wallet_balances"),
                "'SIMULATION|10000000000|0|10000000000|NULL'");
    }
    if (c.emergency && c.drop_tables) {
      // No repair follows the third failure, so the fallback has no table to write to.
      EXPECT_TRUE(log.contains("🚨 Emergency wallet creation failed: no such table: wallet_balances"));
    }
    if (c.failures > 0 && !c.drop_tables) {
      // The repaired fee log takes the service's inserts.
      EXPECT_NO_THROW(raw.exec("INSERT INTO fees_log (wallet_id, fee_type, amount_lamports, description, created_at) "
                               "VALUES ('default', 'Network', '1', 'Network fee', 1)"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, InitBalanceServiceTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace quorvel::app
