/*
 * A thread takes read operations off a channel, notes each label and then forwards the operation
 * to the real pool or refuses it, while writes go straight to the real pool's sender. The labels
 * are shared with the test's thread, hence the mutex.
 */
#include "read_relay.hpp"

#include <type_traits>

#include "database/pool/operation_table.hpp"

namespace quorvel::stats::testing {

ReadRelay::ReadRelay(const database::DatabasePool& real, Pick fail) : real_(real), fail_(std::move(fail)) {
  auto [read_tx, read_rx] = database::DatabasePool::Channel::make();
  pool_.emplace(real_.write_tx(), std::move(read_tx));
  thread_ = std::thread([this, rx = std::move(read_rx)]() mutable {
    while (std::optional<database::DbOperation> operation = rx.recv_blocking()) relay(std::move(*operation));
  });
}

ReadRelay::~ReadRelay() {
  // The pool goes first because it holds the sending end: once that is gone, recv_blocking runs
  // out and the loop ends. Joining first would wait on a thread that is still waiting for
  // operations.
  pool_.reset();
  thread_.join();
}

std::vector<std::string> ReadRelay::labels() const {
  const std::lock_guard lock(mutex_);
  return labels_;
}

void ReadRelay::relay(database::DbOperation operation) {
  std::string label = database::kOperations[operation.index()].name;
  if (const auto* query = std::get_if<database::op::ExecuteCustomQuery>(&operation)) label = query->sql.text();
  const bool refuse = fail_(label);
  {
    const std::lock_guard lock(mutex_);
    labels_.push_back(label);
  }
  if (!refuse) {
    (void)real_.read_tx().send(std::move(operation));
    return;
  }
  std::visit(
      [](auto& o) {
        if constexpr (requires { o.reply; }) {
          using T = typename std::remove_reference_t<decltype(o.reply)>::value_type;
          (void)o.reply.send(runtime::Result<T>::failure("relay refused"));
        }
      },
      operation);
}

}  // namespace quorvel::stats::testing
