/*
 * Exercises the balance service through its public calls, which travel over a channel to a task
 * that works on a real database file and sends back an answer. Funds are locked, released, traded
 * and reconciled, and results are read both through the service and straight from the file. Expiry
 * of locks depends on two times that tests move separately: the synced clock's offset and the
 * manual clock behind sleeping loops. The last test replaces the task with a missing or a mute
 * receiver to see what callers are told.
 */
#include "wallet/balance_service.hpp"

#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "balance_fixture.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "shell/builder.hpp"
#include "support/db_files.hpp"
#include "support/served_app.hpp"

namespace quorvel::wallet {
namespace {

using namespace std::chrono_literals;

using testing::run;

// The service on a pool over a fresh quorvel.db, time held by a manual clock.
class BalanceServiceTest : public ::testing::Test {
 protected:
  // The service is not started here, because some tests must first prepare tables or an app
  // handle.
  void SetUp() override {
    path_ = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_.emplace(std::move(pool).value());
  }
  // The offset is process-wide and the expiry test moves it, so it goes back to 0 for whatever
  // runs next.
  void TearDown() override { runtime::CLOCK_OFFSET_MS.store(0); }

  // Gives null when creation fails, after recording the error; callers therefore assert on
  // service_ before using it.
  std::shared_ptr<BalanceService> start(AppHandleSlot slot = make_app_handle_slot(std::nullopt)) {
    auto service = run(BalanceService::create(*pool_, std::move(slot)));
    EXPECT_TRUE(service.ok()) << service.error();
    return service.ok() ? *service : nullptr;
  }
  // Reads over a connection of its own, so it sees what was really written to the file. Text comes
  // back in SQL quotes: '2500' for a text column, but a bare 0 for a count.
  std::string value(const std::string& select) {
    auto raw = database::testing::raw_connection(path_);
    return database::testing::quoted(raw, select);
  }
  void sql(const std::string& statements) { database::testing::raw_connection(path_).exec(statements); }
  std::string available() { return run(service_->get_balance("default")).value().available_lamports; }

  // The order of these members matters: they are destroyed from the bottom up, so the service goes
  // before its pool, and both go before the runtime and the clock they run on.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::optional<database::DatabasePool> pool_;
  std::shared_ptr<BalanceService> service_;
};

TEST_F(BalanceServiceTest, ALockTakesAndReleaseGivesBackThroughTheTask) {
  service_ = start();
  ASSERT_TRUE(service_);
  const auto lock_id = run(service_->lock_funds("default", "2500", "sim-1"));
  ASSERT_TRUE(lock_id.ok()) << lock_id.error();
  EXPECT_THAT(*lock_id, ::testing::StartsWith("lock_default_"));
  // A fresh wallet starts with 10,000,000,000 lamports; less the 2,500 locked that leaves
  // 9,999,997,500.
  EXPECT_EQ(available(), "9999997500");
  EXPECT_EQ(value("SELECT locked_lamports FROM wallet_balances"), "'2500'");

  ASSERT_TRUE(run(service_->release_lock(*lock_id)).ok());
  EXPECT_EQ(available(), "10000000000");
  // A second release finds no lock held and changes nothing.
  ASSERT_TRUE(run(service_->release_lock(*lock_id)).ok());
  EXPECT_EQ(available(), "10000000000");

  ASSERT_TRUE(run(service_->apply_trade({"sim-1", "2500", "", "5000", "", "5000"})).ok());
  const auto stats = run(service_->get_stats("default"));
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->total_fees_lamports, "5000");
  // Reconciling replaces the balance with the given figure instead of adding to it, so the result
  // does not depend on what the trade above left.
  const auto replaced = run(service_->reconcile_with_rpc("default", "2000000000"));
  ASSERT_TRUE(replaced.ok());
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(available(), "2000000000");
}

TEST_F(BalanceServiceTest, BalanceUpdatesReachThePagesAfterBalanceAndFeeChanges) {
  quorvel::testing::ServedApp served{shell::Builder()};
  std::mutex mutex;
  std::vector<nlohmann::json> events;
  // The listener may be called from another thread than the test's, so the vector is guarded on
  // both sides.
  served.app->handle().listen(kBalanceUpdatedEvent, [&](const std::string& payload) {
    std::lock_guard lock(mutex);
    events.push_back(nlohmann::json::parse(payload));
  });
  service_ = start(make_app_handle_slot(served.app->handle()));
  ASSERT_TRUE(service_);

  // Taken before the first change, as a lower bound for the timestamps in the events.
  const std::int64_t before = runtime::synced_now_ms();
  ASSERT_TRUE(run(service_->init_simulation_balance("default_wallet", "3000000000")).ok());
  ASSERT_TRUE(run(service_->lock_funds("default", "1", "t")).ok());
  ASSERT_TRUE(run(service_->apply_trade({"t", "1", "10", "", "", "10"})).ok());

  // Both events must have arrived by the time the last call has answered, as nothing here waits
  // for them.
  std::lock_guard lock(mutex);
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::string> wallets;
  for (const auto& event : events) {
    EXPECT_EQ(event.size(), 2u);
    EXPECT_GE(event.at("timestamp").get<std::int64_t>(), before);
    wallets.push_back(event.at("wallet_id"));
  }
  // The lock in between sent none.
  EXPECT_THAT(wallets, ::testing::ElementsAre("default_wallet", "default"));
}

TEST_F(BalanceServiceTest, ExpiredLocksReturnAtOnceAndThenEveryTwentyFiveSeconds) {
  // A lock left by an earlier run, long expired.
  sql("CREATE TABLE wallet_balances (wallet_id TEXT PRIMARY KEY, mode TEXT NOT NULL, available_lamports TEXT NOT "
      "NULL DEFAULT '0', locked_lamports TEXT NOT NULL DEFAULT '0', total_lamports TEXT NOT NULL DEFAULT '0', "
      "last_updated INTEGER NOT NULL DEFAULT 0, last_rpc_sync INTEGER, created_at INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO wallet_balances (wallet_id, mode, available_lamports, locked_lamports, total_lamports) "
      "VALUES ('default', 'SIMULATION', '9000000000', '1000000000', '10000000000');"
      "CREATE TABLE balance_locks (lock_id TEXT PRIMARY KEY, wallet_id TEXT NOT NULL, amount_lamports TEXT NOT NULL, "
      "trade_id TEXT, created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL);"
      "INSERT INTO balance_locks VALUES ('lock_default_1', 'default', '1000000000', 'sim-0', 1, 300001)");
  // Started after the rows are in place, because the first purge pass belongs to the start. It
  // moves the 1,000,000,000 locked back onto the 9,000,000,000 available.
  service_ = start();
  ASSERT_TRUE(service_);
  // The pool's health monitor and the purge loop, parked after its first pass.
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  EXPECT_EQ(value("SELECT count(*) FROM balance_locks"), "0");
  EXPECT_EQ(available(), "10000000000");

  const auto lock_id = run(service_->lock_funds("default", "400", "sim-1"));
  ASSERT_TRUE(lock_id.ok());
  // Five minutes on, the lock has expired; the next pass is still 1 s away.
  runtime::CLOCK_OFFSET_MS.store(300'001);
  // The offset decides whether a lock has expired, the manual clock when the loop wakes. At 24 s
  // the lock is expired yet still stored, since it takes a pass of the loop to return it; one more
  // second completes the 25.
  clock_.advance(24s);
  EXPECT_EQ(value("SELECT count(*) FROM balance_locks"), "1");
  clock_.advance(1s);
  // Once the loop is asleep again its pass has finished. Reading the table without this wait would
  // race with the purge.
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  EXPECT_EQ(value("SELECT count(*) FROM balance_locks"), "0");
  EXPECT_EQ(available(), "10000000000");
  // Its trade's late release finds nothing to give back.
  ASSERT_TRUE(run(service_->release_lock(*lock_id)).ok());
  EXPECT_EQ(available(), "10000000000");
}

// Every request kind, sent to a task that cannot answer.
std::vector<runtime::Status> ask_everything(const BalanceService& service) {
  // Reduces each typed result to a Status, so that answers of different types fit in one vector.
  auto status_of = [](const auto& outcome) { return outcome.ok() ? runtime::Status{} : runtime::Status::failure(outcome.error()); };
  return {status_of(run(service.get_balance("default"))),
          run(service.init_simulation_balance("default", "1")),
          status_of(run(service.lock_funds("default", "1", "t"))),
          run(service.release_lock("lock_default_1")),
          run(service.apply_trade({})),
          status_of(run(service.get_stats("default"))),
          status_of(run(service.reconcile_with_rpc("default", "1"))),
          status_of(run(service.purge_expired_locks()))};
}

TEST_F(BalanceServiceTest, ATaskThatIsGoneOrDropsTheRequestAnswersWhy) {
  {
    auto [tx, rx] = BalanceService::Channel::make();
    { auto gone = std::move(rx); }
    // The receiver is already destroyed, so requests cannot even be handed over. This is the case
    // of a task that is gone.
    for (const runtime::Status& answer : ask_everything(BalanceService(std::move(tx)))) {
      EXPECT_EQ(answer.ok() ? "" : answer.error(), kServiceUnavailable);
    }
  }
  auto [tx, rx] = BalanceService::Channel::make();
  // Takes each request and discards it, which destroys the reply side unanswered. The caller must
  // get an error from that and not wait forever.
  std::thread dropper([rx = std::move(rx)]() mutable {
    while (rx.recv_blocking()) {
    }
  });
  for (const runtime::Status& answer : ask_everything(BalanceService(std::move(tx)))) {
    EXPECT_EQ(answer.ok() ? "" : answer.error(), kOperationCancelled);
  }
  // The service is a temporary that took over the sender. With it gone the channel closes,
  // recv_blocking yields nothing and the thread ends, so the join returns.
  dropper.join();
}

}  // namespace
}  // namespace quorvel::wallet
