#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/trade_rows.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/balance_snapshot.hpp"

namespace quorvel::wallet::testing {

// 2026-01-01 00:00:00 UTC, the instant every balance test runs at.
inline constexpr std::int64_t kNowMs = 1'767'225'600'000;

template <class T>
T run(runtime::Task<T> task) {
  return runtime::block_on(std::move(task));
}

// The real pool on a fresh quorvel.db, the real balance service on it, the
// process's token cache (emptied afterwards), and both clocks held still.
class BalanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<const database::DatabasePool>(std::move(pool).value());
    auto service = run(wallet::BalanceService::create(*pool_, wallet::make_app_handle_slot(std::nullopt)));
    ASSERT_TRUE(service.ok()) << service.error();
    service_ = *service;
  }
  void TearDown() override { run(cache::clear_token_cache()); }

  // The ledger and the pool write on their own connections meanwhile.
  void sql(const std::string& statements) {
    database::testing::exec_beside_pool(path_, statements);
  }
  void set_mode(const std::string& mode) {
    sql("UPDATE global_trading_config SET trading_mode = '" + mode + "' WHERE id = 1");
  }
  // The stored initial balance of both modes.
  void set_initial(const std::string& sol) {
    sql("INSERT OR REPLACE INTO config (key, value) VALUES ('initial_balance_simulation', '" + sol + "'), "
        "('initial_balance_real', '" + sol + "')");
  }
  void add_trade(const std::string& id, const ::quorvel::testing::Columns& columns = {}) {
    sql(::quorvel::testing::insert_trade_sql(id, columns));
  }
  void set_price(const std::string& mint, double price) {
    records::TokenData token;
    token.mint = mint;
    token.current_price = price;
    run(cache::insert_cached_token(mint, token));
  }
  BalanceContext context() const { return {pool_, service_}; }

  ::quorvel::testing::LogCapture log_;
  runtime::ManualWallClock wall_{kNowMs};
  // Loops wait on it, so the monitor's passes come when a test says.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::shared_ptr<const database::DatabasePool> pool_;
  std::shared_ptr<wallet::BalanceService> service_;
};

}  // namespace quorvel::wallet::testing
