#pragma once

#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "database/pool/database_pool.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/chain_transaction.hpp"
#include "support/db_files.hpp"
#include "support/trade_rows.hpp"
#include "swap/real_tx_monitor/real_tx_monitor.hpp"
#include "swap/swap_api_fixture.hpp"

namespace quorvel::swap::test {

using quorvel::testing::ChainTx;
using quorvel::testing::TokenEntry;

// The RPC provider fake as the Helius mainnet base, a pool on a file of the
// test's own, and the process's positions map emptied around each test.
class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config::EnvStore::set(config::kHeliusMainnetUrlSetting, rpc_.url("")).ok());
    path_ = database::testing::fresh_db_path();
    runtime::Result<database::DatabasePool> created = database::DatabasePool::create(path_);
    ASSERT_TRUE(created.ok()) << created.error();
    pool_.emplace(std::move(*created));
    // The pool's health monitor parks in its timer; waits of the code under
    // test come on top of it.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clear_positions();
  }
  void TearDown() override {
    clear_positions();
    config::EnvStore::remove(config::kHeliusMainnetUrlSetting);
  }

  static void clear_positions() {
    runtime::block_on([]() -> runtime::Task<void> {
      auto positions = co_await real_tx_monitor::monitored_positions().write();
      positions->clear();
    }());
  }
  static real_tx_monitor::Positions positions() {
    return runtime::block_on([]() -> runtime::Task<real_tx_monitor::Positions> {
      auto positions = co_await real_tx_monitor::monitored_positions().read();
      co_return *positions;
    }());
  }

  void insert_trade(const std::string& id, const quorvel::testing::Columns& columns) {
    SQLite::Database db = database::testing::raw_connection(path_);
    db.exec(quorvel::testing::insert_trade_sql(id, columns));
  }
  std::string column(const std::string& id, const std::string& name) {
    SQLite::Database db = database::testing::raw_connection(path_);
    return database::testing::quoted(db, "SELECT " + name + " FROM trades WHERE id = '" + id + "'");
  }
  std::vector<std::string> rows() {
    SQLite::Database db = database::testing::raw_connection(path_);
    return database::testing::all_rows(db);
  }
  // True once the code under test sleeps beside the health monitor.
  bool wait_for_own_sleeper() const { return clock_.wait_for_sleepers(2); }

  void answer_transaction(const ChainTx& tx) {
    rpc_.answer("getTransaction", fakes::RpcAnswer::result(tx.to_json()));
  }

  const std::string wallet_ = ::quorvel::swap::test::mint_address(0x77);
  const std::string vault_ = ::quorvel::swap::test::mint_address(0x66);
  const std::string mint_ = ::quorvel::swap::test::mint_address(0x11);

  runtime::ManualClock clock_;
  fakes::JsonRpcProvider rpc_;
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::optional<database::DatabasePool> pool_;
};

}  // namespace quorvel::swap::test
