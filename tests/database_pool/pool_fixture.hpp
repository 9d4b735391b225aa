#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/pool/database_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/db_files.hpp"
#include "support/eventually.hpp"
#include "support/recording_emitter.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::database::testing {

// Column values as SQL literals, over those of a plain open trade of 1 SOL
// at 0.01 on 'Mint1'.
using quorvel::testing::Columns;
using quorvel::testing::insert_trade_sql;

// A stream buy of 0.1 SOL at 0.0001 by "Trader", at 1000 ms.
RawTransaction stream_trade(const std::string& signature, const std::string& mint);

using quorvel::testing::eventually;

// Holds a worker inside one WithConnection job until released, so that
// what is sent meanwhile queues behind it.
class WorkerGate {
 public:
  // Sends the job; returns once the worker is inside it.
  void hold(DatabasePool::Sender& channel);
  void release();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A pool on a fresh file, its workers started by DatabasePool::create.
class PoolTest : public ::testing::Test {
 protected:
  // With a manual clock, deadlines and the health monitor's timer move only
  // when the test advances it.
  explicit PoolTest(bool manual_clock = false)
      : clock_(manual_clock ? std::make_unique<runtime::ManualClock>() : nullptr) {}

  void SetUp() override;
  void TearDown() override;

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(std::move(task));
  }
  // Returns once the write worker is done with what was sent before, the
  // keeping in step of rows in memory that follows a write's answer too.
  void wait_for_the_writer() {
    const runtime::Status done =
        run(pool_->with_connection<void>(pool_->write_tx(), kPlainTexts, [](Database&) { return runtime::Status{}; }));
    ASSERT_TRUE(done.ok());
  }
  // Statements on the file through a connection of the test's own.
  void sql(const std::string& statements);
  // SQLite's quote() of a one-value query.
  std::string value(const std::string& select);
  void insert_trade(const std::string& id, const Columns& columns = {}) { sql(insert_trade_sql(id, columns)); }
  std::string column(const std::string& id, const std::string& name) {
    return value("SELECT " + name + " FROM trades WHERE id = '" + id + "'");
  }
  // Publishes a recording emitter as the application's.
  std::shared_ptr<quorvel::testing::RecordingEmitter> record_events();

  // Before the runtime, which must stop first.
  std::unique_ptr<runtime::ManualClock> clock_;
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::optional<DatabasePool> pool_;
};

// A pool whose channels end in receivers the test controls.
struct StubPool {
  StubPool();
  ~StubPool();
  // Every operation is taken off and dropped unanswered.
  void drop_reads();
  void drop_writes();

  const DatabasePool& pool() const { return *pool_; }
  DatabasePool::Sender& write_tx() const { return pool_->write_tx(); }
  DatabasePool::Sender& read_tx() const { return pool_->read_tx(); }

  // Before the pool, which is made with them.
  std::optional<DatabasePool::Channel::Receiver> write_rx;
  std::optional<DatabasePool::Channel::Receiver> read_rx;
  std::optional<DatabasePool> pool_;
  std::vector<std::thread> threads;
};

}  // namespace quorvel::database::testing
