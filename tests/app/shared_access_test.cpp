#include "app_access/shared_access.hpp"

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/db_files.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<wallet::BalanceService> some_service() {
  auto [tx, rx] = wallet::BalanceService::Channel::make();
  return std::make_shared<wallet::BalanceService>(std::move(tx));
}

// A test App on a real pool, with a manual clock; the pool's health monitor
// is the one sleeper besides the call under test. Each test begins and ends
// with no App published.
class SharedAccessTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kIdleSleepers = 1;

  void SetUp() override {
    app_access::clear_global_app();
    auto pool = database::DatabasePool::create(database::testing::fresh_db_path());
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(pool).value());
    ASSERT_TRUE(clock_.wait_for_sleepers(kIdleSleepers));
  }
  void TearDown() override { app_access::clear_global_app(); }

  // Waits until attempt `n` has missed and its task is parked in the pause
  // after it. A lock wait that succeeds at once arms its deadline for a
  // moment too, so the count of sleepers alone could name that one.
  void await_pause_after(const quorvel::testing::LogCapture& log, int attempt) {
    const std::string missed = "attempt " + std::to_string(attempt);
    ASSERT_TRUE(quorvel::testing::eventually([&] { return log.contains(missed); })) << missed;
    ASSERT_TRUE(clock_.wait_for_sleepers(kIdleSleepers + 1));
  }

  app_access::SharedApp publish(std::shared_ptr<wallet::BalanceService> service,
                         std::shared_ptr<const cache::SolPriceSource> price = nullptr) {
    app::App app;
    app.db_pool = pool_;
    app.balance_service = std::move(service);
    app.sol_price = std::move(price);
    auto shared = std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app));
    app_access::set_global_app(shared);
    return shared;
  }

  // Holds the App's lock in a task of its own until released.
  class LockHolder {
   public:
    explicit LockHolder(app_access::SharedApp app) {
      auto [tx, rx] = runtime::OneShot<bool>::make();
      auto [held_tx, held_rx] = runtime::OneShot<bool>::make();
      release_.emplace(std::move(tx));
      task_.emplace(runtime::spawn(hold(std::move(app), std::move(rx), std::move(held_tx))));
      (void)runtime::block_on(held_rx.recv());
    }
    void release() {
      (void)release_->send(true);
      EXPECT_TRUE(runtime::block_on(task_->join()).ok());
    }

   private:
    static runtime::Task<void> hold(app_access::SharedApp app, runtime::OneShot<bool>::Receiver until,
                                    runtime::OneShot<bool>::Sender held) {
      auto guard = co_await app->lock();
      (void)held.send(true);
      (void)co_await until.recv();
    }
    std::optional<runtime::OneShot<bool>::Sender> release_;
    std::optional<runtime::JoinHandle<void>> task_;
  };

  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<database::DatabasePool> pool_;
};

TEST_F(SharedAccessTest, BeforeThePublicationThePoolIsNoneAtOnceAndTheServiceFoundOnceItComes) {
  ASSERT_FALSE(app_access::get_global_app());
  // Answered without the manual clock moving: no wait.
  EXPECT_EQ(runtime::block_on(app_access::get_database_pool()), nullptr);

  quorvel::testing::LogCapture log;
  auto found = runtime::spawn(app_access::get_balance_service_with_retry());
  await_pause_after(log, 1);
  const auto service = some_service();
  publish(service);
  clock_.advance(50ms);
  EXPECT_EQ(runtime::block_on(found.join()).value(), service);
  EXPECT_EQ(log.count("WARN "), 1u);
  EXPECT_TRUE(log.contains("⚠️ App not available on attempt 1"));
  EXPECT_FALSE(log.contains("ERROR"));
}

TEST_F(SharedAccessTest, ThePoolIsACopyOfTheAppsHandle) {
  publish(nullptr);
  auto first = runtime::block_on(app_access::get_database_pool());
  auto second = runtime::block_on(app_access::get_database_pool());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first, pool_);
  first.reset();
  EXPECT_TRUE(runtime::block_on(second->get_open_trades_count()).ok());
}

class FixedPrice final : public cache::SolPriceSource {
 public:
  runtime::Task<double> sol_usd_price() const override { co_return 180.0; }
};

TEST_F(SharedAccessTest, ThePoolAndPriceHandlesComeTogetherOrNotAtAll) {
  EXPECT_FALSE(runtime::block_on(app_access::get_pool_and_price_handles()));
  const auto price = std::make_shared<FixedPrice>();
  const auto app = publish(nullptr, price);
  const auto handles = runtime::block_on(app_access::get_pool_and_price_handles());
  ASSERT_TRUE(handles);
  EXPECT_EQ(handles->pool, pool_);
  EXPECT_EQ(handles->sol_price, price);

  LockHolder holder(app);
  auto held = runtime::spawn(app_access::get_pool_and_price_handles());
  ASSERT_TRUE(clock_.wait_for_sleepers(kIdleSleepers + 1));
  clock_.advance(100ms);
  EXPECT_FALSE(runtime::block_on(held.join()).value());
  holder.release();
}

TEST_F(SharedAccessTest, AnAppLockHeldTooLongGivesNoneAndLeavesTheHolderAlone) {
  const auto app = publish(some_service());
  LockHolder holder(app);

  auto pool = runtime::spawn(app_access::get_database_pool());
  ASSERT_TRUE(clock_.wait_for_sleepers(kIdleSleepers + 1));
  clock_.advance(100ms - 1ns);
  EXPECT_FALSE(pool.is_finished());
  clock_.advance(1ns);
  EXPECT_EQ(runtime::block_on(pool.join()).value(), nullptr);

  quorvel::testing::LogCapture log;
  const auto began = runtime::Clock::now();
  auto service = runtime::spawn(app_access::get_balance_service_with_retry());
  for (const auto wait : {200ms, 50ms, 200ms, 50ms, 200ms}) {
    ASSERT_TRUE(clock_.wait_for_sleepers(kIdleSleepers + 1));
    clock_.advance(wait);
  }
  EXPECT_EQ(runtime::block_on(service.join()).value(), nullptr);
  EXPECT_EQ(runtime::Clock::now() - began, 700ms);
  for (const char* line : {"⚠️ App lock timeout on attempt 1", "⚠️ App lock timeout on attempt 2",
                           "⚠️ App lock timeout on attempt 3"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
  EXPECT_EQ(log.count("ERROR quorvel_v2_lib::modules::commands] 🚨 Balance service completely unavailable after 3 attempts"),
            1u);

  EXPECT_FALSE(app->try_lock());
  holder.release();
  EXPECT_TRUE(app->try_lock());
}

TEST_F(SharedAccessTest, AServiceStoredBeforeTheLastAttemptIsFound) {
  const auto app = publish(nullptr);
  quorvel::testing::LogCapture log;
  auto found = runtime::spawn(app_access::get_balance_service_with_retry());
  await_pause_after(log, 1);
  clock_.advance(50ms);
  await_pause_after(log, 2);
  const auto service = some_service();
  (*app->try_lock())->balance_service = service;
  clock_.advance(50ms);
  EXPECT_EQ(runtime::block_on(found.join()).value(), service);
  EXPECT_EQ(log.count("⚠️ Balance service not initialized in app state (attempt "), 2u);
  EXPECT_TRUE(log.contains("(attempt 2)"));
  EXPECT_FALSE(log.contains("ERROR"));
}

TEST_F(SharedAccessTest, WithoutAServiceThreeAttemptsEndInOneError) {
  publish(nullptr);
  quorvel::testing::LogCapture log;
  auto found = runtime::spawn(app_access::get_balance_service_with_retry());
  for (const int attempt : {1, 2}) {
    await_pause_after(log, attempt);
    clock_.advance(50ms);
  }
  EXPECT_EQ(runtime::block_on(found.join()).value(), nullptr);
  EXPECT_EQ(log.count("⚠️ Balance service not initialized in app state (attempt "), 3u);
  EXPECT_EQ(log.count("🚨 Balance service completely unavailable after 3 attempts"), 1u);
}

TEST_F(SharedAccessTest, AServiceOnTheFirstAttemptIsAnsweredQuietly) {
  const auto service = some_service();
  publish(service);
  quorvel::testing::LogCapture log;
  // Answered without the manual clock moving: no pause.
  EXPECT_EQ(runtime::block_on(app_access::get_balance_service_with_retry()), service);
  EXPECT_FALSE(log.contains("attempt"));
  EXPECT_FALSE(log.contains("Balance service completely unavailable"));
}

}  // namespace
}  // namespace quorvel::app
