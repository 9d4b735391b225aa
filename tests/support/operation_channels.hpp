#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "database/pool/database_pool.hpp"

// Channels of pool operations that tests make, hold and drain, built in one
// unit: a unit that makes a channel or takes an operation off it instantiates
// the whole operation variant, which costs each test unit most of its build.
namespace quorvel::database::testing {

// A sender whose worker is gone: every send fails.
DatabasePool::Sender closed_sender();

// One operation taken off a channel; it goes unanswered unless the test
// answers it, and is dropped with this.
class TakenOperation {
 public:
  explicit TakenOperation(DbOperation operation);
  TakenOperation(TakenOperation&&) noexcept;
  TakenOperation& operator=(TakenOperation&&) noexcept;
  ~TakenOperation();

  DbOperation& operator*() { return *operation_; }
  DbOperation* operator->() { return operation_.get(); }

 private:
  std::unique_ptr<DbOperation> operation_;
};

// A channel whose operations wait, unanswered, until the test takes them;
// those left are dropped with it.
class HeldOperations {
 public:
  HeldOperations();
  HeldOperations(const HeldOperations&) = delete;
  HeldOperations& operator=(const HeldOperations&) = delete;
  ~HeldOperations();

  const DatabasePool::Sender& sender() const;
  // Waits for the next operation.
  TakenOperation take();

 private:
  struct Ends;
  std::unique_ptr<Ends> ends_;
};

// A worker thread that hands each operation sent to it to `serve`; what
// `serve` leaves unanswered is dropped. The worker ends once every copy of
// its sender is gone, which its destructor waits for.
class OperationWorker {
 public:
  using Serve = std::function<void(DbOperation&)>;
  explicit OperationWorker(Serve serve = {});
  OperationWorker(const OperationWorker&) = delete;
  OperationWorker& operator=(const OperationWorker&) = delete;
  ~OperationWorker();

  // The worker's sender, handed out once.
  DatabasePool::Sender sender();

 private:
  std::unique_ptr<DatabasePool::Sender> sender_;
  std::thread thread_;
};

// A write queue in front of a real writer: what is sent to it waits, in
// order, until release(), and goes on to the writer from then on. The
// thread that passes it on ends once every copy of the sender is gone,
// which the destructor waits for.
class HeldWriter {
 public:
  explicit HeldWriter(DatabasePool::Sender writer);
  HeldWriter(const HeldWriter&) = delete;
  HeldWriter& operator=(const HeldWriter&) = delete;
  ~HeldWriter();

  // The sender, handed out once.
  DatabasePool::Sender sender();
  // Whether `count` operations have been sent before `timeout` ran out.
  bool wait_until_sent(std::size_t count, std::chrono::milliseconds timeout);
  void release();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<DatabasePool::Sender> sender_;
  std::thread thread_;
};

}  // namespace quorvel::database::testing
