#include "support/operation_channels.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvel::database::testing {
namespace {

DatabasePool::Sender hand_out(std::unique_ptr<DatabasePool::Sender>& sender, const char* owner) {
  if (!sender) throw std::logic_error(std::string("the ") + owner + "'s sender was handed out already");
  DatabasePool::Sender handed = std::move(*sender);
  sender.reset();
  return handed;
}

}  // namespace

DatabasePool::Sender closed_sender() {
  auto [tx, rx] = DatabasePool::Channel::make();
  { [[maybe_unused]] const auto gone = std::move(rx); }
  return tx;
}

TakenOperation::TakenOperation(DbOperation operation)
    : operation_(std::make_unique<DbOperation>(std::move(operation))) {}
TakenOperation::TakenOperation(TakenOperation&&) noexcept = default;
TakenOperation& TakenOperation::operator=(TakenOperation&&) noexcept = default;
TakenOperation::~TakenOperation() = default;

struct HeldOperations::Ends {
  DatabasePool::Sender tx;
  DatabasePool::Channel::Receiver rx;
};

HeldOperations::HeldOperations() {
  auto [tx, rx] = DatabasePool::Channel::make();
  ends_ = std::make_unique<Ends>(Ends{std::move(tx), std::move(rx)});
}

HeldOperations::~HeldOperations() = default;

const DatabasePool::Sender& HeldOperations::sender() const { return ends_->tx; }

TakenOperation HeldOperations::take() {
  // The held sender keeps the channel open, so this waits for a real send.
  std::optional<DbOperation> operation = ends_->rx.recv_blocking();
  if (!operation) throw std::logic_error("an open channel ended");
  return TakenOperation(std::move(*operation));
}

OperationWorker::OperationWorker(Serve serve) {
  auto [tx, rx] = DatabasePool::Channel::make();
  sender_ = std::make_unique<DatabasePool::Sender>(std::move(tx));
  thread_ = std::thread([rx = std::move(rx), serve = std::move(serve)]() mutable {
    while (std::optional<DbOperation> operation = rx.recv_blocking()) {
      if (serve) serve(*operation);
    }
  });
}

OperationWorker::~OperationWorker() {
  sender_.reset();
  thread_.join();
}

DatabasePool::Sender OperationWorker::sender() { return hand_out(sender_, "worker"); }

struct HeldWriter::State {
  explicit State(DatabasePool::Sender to) : writer(std::move(to)) {}
  DatabasePool::Sender writer;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<DbOperation> held;
  std::size_t sent = 0;
  bool released = false;

  void pass_on(std::unique_lock<std::mutex>&) {
    for (DbOperation& operation : held) (void)writer.send(std::move(operation));
    held.clear();
  }
};

HeldWriter::HeldWriter(DatabasePool::Sender writer) : state_(std::make_shared<State>(std::move(writer))) {
  auto [tx, rx] = DatabasePool::Channel::make();
  sender_ = std::make_unique<DatabasePool::Sender>(std::move(tx));
  thread_ = std::thread([rx = std::move(rx), state = state_]() mutable {
    while (std::optional<DbOperation> operation = rx.recv_blocking()) {
      std::unique_lock lock(state->mutex);
      state->held.push_back(std::move(*operation));
      ++state->sent;
      if (state->released) state->pass_on(lock);
      state->changed.notify_all();
    }
  });
}

HeldWriter::~HeldWriter() {
  release();
  sender_.reset();
  thread_.join();
}

DatabasePool::Sender HeldWriter::sender() { return hand_out(sender_, "held writer"); }

bool HeldWriter::wait_until_sent(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->sent >= count; });
}

void HeldWriter::release() {
  std::unique_lock lock(state_->mutex);
  state_->released = true;
  state_->pass_on(lock);
}

}  // namespace quorvel::database::testing
