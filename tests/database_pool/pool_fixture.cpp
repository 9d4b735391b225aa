/*
 * Gives the tests real and stub pools, and a way round the pool to its file. PoolTest opens a pool
 * on its own file, while its SQL helpers open a separate SQLite connection for each call, so they
 * can change rows behind the pool and read back what was committed. WorkerGate parks a worker
 * through a two-flag handshake, and StubPool keeps the receiving ends of both channels so that a
 * test decides what becomes of the operations sent.
 */
#include "pool_fixture.hpp"

#include <condition_variable>
#include <mutex>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "events/event_emitter.hpp"

namespace quorvel::database::testing {

RawTransaction stream_trade(const std::string& signature, const std::string& mint) {
  RawTransaction tx;
  tx.signature = signature;
  tx.mint = mint;
  tx.trader_public_key = "Trader";
  tx.tx_type = "buy";
  tx.token_amount = 1000;
  tx.sol_amount = 0.1;
  tx.price = 0.0001;
  tx.pool = "pump";
  tx.timestamp = 1000;
  return tx;
}

struct WorkerGate::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
};

void WorkerGate::hold(DatabasePool::Sender& channel) {
  // The job and the gate share ownership of the state, so it outlives whichever finishes first. A
  // fresh one for each hold starts with both flags false.
  state_ = std::make_shared<State>();
  auto job = make_connection_job([state = state_](Database&) {
    std::unique_lock lock(state->mutex);
    state->entered = true;
    state->changed.notify_all();
    // Waiting gives up the mutex, without which neither hold() could see entered nor release() set
    // released. Both flags share one condition variable, so each side checks its own flag on
    // waking.
    state->changed.wait(lock, [&] { return state->released; });
  });
  ASSERT_TRUE(channel.send(DbOperation{op::WithConnection{std::move(job)}}).ok());
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->entered; });
}

void WorkerGate::release() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->changed.notify_all();
}

void PoolTest::SetUp() {
  path_ = fresh_db_path();
  runtime::Result<DatabasePool> created = DatabasePool::create(path_);
  ASSERT_TRUE(created.ok()) << created.error();
  pool_.emplace(std::move(created).value());
}

// Takes back an emitter published by record_events(), so that it does not stay set for the next
// test.
void PoolTest::TearDown() { events::set_event_emitter(nullptr); }

void PoolTest::sql(const std::string& statements) {
  SQLite::Database db(path_, SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  db.exec(statements);
}

std::string PoolTest::value(const std::string& select) {
  SQLite::Database db(path_, SQLite::OPEN_READONLY);
  db.setBusyTimeout(5000);
  // quote() keeps types apart: the text macd comes back as 'macd' with its quotes, a count of one
  // as 1, and SQL NULL as the word NULL. As a scalar subquery, a select that finds no row also
  // gives NULL.
  SQLite::Statement q(db, "SELECT quote((" + select + "))");
  if (!q.executeStep()) return "";
  return q.getColumn(0).getString();
}

std::shared_ptr<quorvel::testing::RecordingEmitter> PoolTest::record_events() {
  auto events = std::make_shared<quorvel::testing::RecordingEmitter>();
  events::set_event_emitter(events);
  return events;
}

namespace {

DatabasePool stub_pool(std::optional<DatabasePool::Channel::Receiver>& write_rx,
                       std::optional<DatabasePool::Channel::Receiver>& read_rx) {
  auto [write_tx, w] = DatabasePool::Channel::make();
  auto [read_tx, r] = DatabasePool::Channel::make();
  write_rx.emplace(std::move(w));
  read_rx.emplace(std::move(r));
  return DatabasePool(std::move(write_tx), std::move(read_tx));
}

}  // namespace

StubPool::StubPool() : pool_(stub_pool(write_rx, read_rx)) {}

StubPool::~StubPool() {
  // The pool and its senders go first, so that a thread still taking operations off can find its
  // channel closed and end before join() waits for it.
  pool_.reset();
  for (auto& t : threads) t.join();
}

void StubPool::drop_reads() {
  threads.push_back(drop_operations(std::move(*read_rx)));
  // A moved-from optional still counts as holding a value, so it is emptied explicitly.
  read_rx.reset();
}

void StubPool::drop_writes() {
  threads.push_back(drop_operations(std::move(*write_rx)));
  write_rx.reset();
}

}  // namespace quorvel::database::testing
