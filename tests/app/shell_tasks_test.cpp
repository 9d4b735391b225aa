/*
 * Runs the two background tasks of the shell on a hand-driven clock: the close of orphaned trades
 * at start-up and the repeated cleanup of sell engines. Both tests share one SQLite file, which
 * the tasks reach through the published pool and the tests through direct connections that seed
 * and read rows. Time moves only when a test advances the clock, so a test first waits for a log
 * line or for a number of sleepers, which shows how far a task has come, and only then advances.
 */
#include "app/shell_tasks.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>
#include <gmock/gmock.h>

#include "clock_drive.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"
#include "support/stand_in_sell_engine.hpp"
#include "trading/trading_system.hpp"

// The global pool these tests publish is process-wide: each test runs in a
// process of its own (tests/CMakeLists.txt names the suite).
namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShellTasksTest : public ::testing::Test {
 protected:
  fs::path db_file() const { return fs::path(std::getenv("QUORVEL_DATA_DIR")) / "shell_tasks.db"; }

  // Has to come before run_sql: creating the pool is what leaves a database file with a trades
  // table behind. A failed assertion here returns from this helper only, and the test body carries
  // on.
  void publish_pool() {
    auto pool = database::DatabasePool::create(db_file().string());
    ASSERT_TRUE(pool.ok()) << pool.error();
    database::set_database_pool(*pool);
  }
  // Opens without OPEN_CREATE, so a missing file throws instead of yielding an empty database.
  void run_sql(const std::string& sql) {
    SQLite::Database db(db_file().string(), SQLite::OPEN_READWRITE);
    db.exec(sql);
  }
  std::size_t count(const std::string& event) const {
    std::size_t n = 0;
    for (const auto& s : events_->sent()) n += s.event == event;
    return n;
  }
  static void wait_for_line(const quorvel::testing::LogCapture& log, const std::string& line) {
    ASSERT_TRUE(quorvel::testing::eventually([&] { return log.contains(line); })) << line;
  }

  // Declared before runtime_, hence built first and destroyed last: the runtime's tasks have the
  // manual clock for as long as the runtime exists.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<quorvel::testing::RecordingEmitter> events_ = std::make_shared<quorvel::testing::RecordingEmitter>();
};

TEST_F(ShellTasksTest, TheStartUpCloseReportsItsOutcomeAndPushesTheTradesASecondLater) {
  {
    quorvel::testing::LogCapture log;
    auto task = runtime::spawn(cleanup_orphaned_trades_at_startup(events_));
    // The warning is logged before the one-second wait, so once it is seen the task has not pushed
    // yet and the zero count below is not a matter of timing.
    wait_for_line(log, "WARN  quorvel_v2_lib] ⚠️ [STARTUP] Database pool not available for orphaned trades cleanup");
    EXPECT_EQ(count("trades-update"), 0u);
    const auto took = testing::drive_to_end(clock_, task);
    EXPECT_GE(took, 1s);
    EXPECT_EQ(count("trades-update"), 1u) << "pushed without a pool too";
  }

  publish_pool();
  const char* insert = "INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, status) VALUES ";
  // Four rows share one mint. The two open and the one partial trade are closed, hence 3 trades
  // across 1 token, while t4 is closed already and must keep its empty close reason.
  run_sql(std::string(insert) + "('t1', 'GoneMint1', 'G', 'Gone', 0.5, 1e-7, 1, 'open'), "
          "('t2', 'GoneMint1', 'G', 'Gone', 0.5, 1e-7, 1, 'open'), "
          "('t3', 'GoneMint1', 'G', 'Gone', 0.5, 1e-7, 1, 'partial'), "
          "('t4', 'GoneMint1', 'G', 'Gone', 0.5, 1e-7, 1, 'closed')");
  quorvel::testing::LogCapture log;
  auto task = runtime::spawn(cleanup_orphaned_trades_at_startup(events_));
  wait_for_line(log, "INFO  quorvel_v2_lib] 🧹 [STARTUP] Auto-closed 3 orphaned trades across 1 tokens");
  EXPECT_EQ(count("trades-stats-update"), 0u);
  testing::drive_to_end(clock_, task);
  ASSERT_TRUE(task.is_finished());
  const auto pushed = events_->sent();
  ASSERT_FALSE(pushed.empty());
  EXPECT_EQ(pushed.back().event, "trades-stats-update");
  // An event carries its payload either as text or as a JSON value; dumping the value and parsing
  // again gives both forms the same shape.
  const auto stats = nlohmann::json::parse(pushed.back().is_text ? pushed.back().text : pushed.back().value.dump());
  EXPECT_EQ(stats.at("stats").at("open_count"), 0);

  SQLite::Database db(db_file().string(), SQLite::OPEN_READONLY);
  SQLite::Statement rows(db, "SELECT id, status, close_reason FROM trades ORDER BY id");
  std::vector<std::string> seen;
  while (rows.executeStep()) {
    seen.push_back(rows.getColumn(0).getString() + " " + rows.getColumn(1).getString() + " " +
                   (rows.getColumn(2).isNull() ? "-" : rows.getColumn(2).getString()));
  }
  EXPECT_THAT(seen, ::testing::ElementsAre("t1 closed Token Removed", "t2 closed Token Removed",
                                           "t3 closed Token Removed", "t4 closed -"));
}

TEST_F(ShellTasksTest, EachMaintenancePassCleansUpThePublishedSystemsSellEnginesUnlessItsLockIsHeld) {
  quorvel::testing::LogCapture log;
  publish_pool();
  const char* insert = "INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, status) VALUES ";
  run_sql(std::string(insert) + "('t1', 'M1', 'S', 'N', 0.5, 1e-7, 1, 'closed'), ('t2', 'M2', 'S', 'N', 0.5, 1e-7, 1, 'closed')");
  constexpr std::size_t kParked = 2;  // the pool's health monitor and the loop
  runtime::spawn(trading_system_maintenance_loop());
  ASSERT_TRUE(clock_.wait_for_sleepers(kParked));  // its first pass found no trading system

  auto pool = std::make_shared<const database::DatabasePool>(*database::get_global_database_pool());
  auto config = std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>();
  const auto system = std::make_shared<runtime::AsyncMutex<trading::TradingSystem>>(pool, config);
  ASSERT_TRUE(trading::TRADING_SYSTEM.set(system));
  // Copies the task handle before the engine is moved into the system, so the test can still ask
  // whether the engine has finished.
  const auto register_engine = [](trading::TradingSystem& held, const char* id) {
    trading::SellEngineHandle engine = quorvel::testing::stand_in_sell_engine();
    runtime::JoinHandle<void> task = engine.task;
    EXPECT_TRUE(held.register_sell_engine(id, std::move(engine)).ok());
    return task;
  };
  // The guard is a temporary that dies at the end of this statement, so the lock is free again
  // when the next pass needs it.
  const runtime::JoinHandle<void> first = register_engine(*runtime::block_on(system->lock()), "t1");
  clock_.advance(30s);
  wait_for_line(log, "🛑 [CLEANUP] Found engine for closed trade t1 - will stop it");
  EXPECT_TRUE(quorvel::testing::eventually([&] { return first.is_finished(); }));

  std::optional<runtime::MutexGuard<trading::TradingSystem>> held = runtime::block_on(system->lock());
  const runtime::JoinHandle<void> second = register_engine(**held, "t2");
  // The loop must be asleep again before the clock moves; otherwise its new 30 seconds would be
  // counted from a later time and the pass would not come on this advance.
  ASSERT_TRUE(clock_.wait_for_sleepers(kParked));
  clock_.advance(30s);
  ASSERT_TRUE(clock_.wait_for_sleepers(kParked)) << "the pass waits for the lock";
  clock_.advance(100ms);
  ASSERT_TRUE(clock_.wait_for_sleepers(kParked));  // the pass gave up and the loop waits again
  EXPECT_FALSE(log.contains("closed trade t2"));
  EXPECT_FALSE(second.is_finished());
  // Releasing the lock lets the following pass find t2, so a skipped pass only delays the cleanup.
  held.reset();
  clock_.advance(30s);
  wait_for_line(log, "🛑 [CLEANUP] Found engine for closed trade t2 - will stop it");
}

}  // namespace
}  // namespace quorvel::app
