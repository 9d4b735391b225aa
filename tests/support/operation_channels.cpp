#include "support/operation_channels.hpp"

#include <optional>
#include <stdexcept>
#include <utility>

namespace quorvel::database::testing {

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

DatabasePool::Sender OperationWorker::sender() {
  if (!sender_) throw std::logic_error("the worker's sender was handed out already");
  DatabasePool::Sender handed = std::move(*sender_);
  sender_.reset();
  return handed;
}

}  // namespace quorvel::database::testing
