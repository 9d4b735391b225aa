#include <optional>
#include <utility>

#include "database/pool/database_pool.hpp"
#include "database/pool/queued_trades.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "database/raw_trade_deletions.hpp"

namespace quorvel::database {

DatabasePool::HeldTransaction::HeldTransaction(QueuedTrades* queued, RawTransaction tx)
    : queued_(queued), tx_(std::move(tx)) {
  queued_->add(tx_);
}

DatabasePool::HeldTransaction::HeldTransaction(HeldTransaction&& other) noexcept
    : queued_(std::exchange(other.queued_, nullptr)), tx_(std::move(other.tx_)), stored_(other.stored_) {}

DatabasePool::HeldTransaction::~HeldTransaction() {
  if (!queued_) return;
  if (stored_) {
    queued_->remove(tx_);
    return;
  }
  // Taken out inside the deletion, so no read that still saw it is kept.
  RawTradeDeletion deletion;
  queued_->remove(tx_);
  deletion.removed(1);
}

std::optional<DatabasePool::HeldTransaction> DatabasePool::hold_raw_transaction(
    const RawTransaction& transaction) const {
  if (!kept_) return std::nullopt;
  return HeldTransaction(&kept_->queued_trades, transaction);
}

namespace {

runtime::Task<Status> answer_of_held(DatabasePool::HeldTransaction held, bool sent,
                                     runtime::OneShot<Status>::Receiver rx) {
  if (!sent) co_return Status::failure(kPlainTexts.disconnected);
  Result<Status> reply = co_await rx.recv();
  if (!reply.ok()) co_return Status::failure(kPlainTexts.cancelled);
  if (reply->ok()) held.stored();
  co_return std::move(reply).value();
}

}  // namespace

runtime::Task<Status> DatabasePool::queue_held_transaction(HeldTransaction held, RawTransaction transaction) const {
  if (kept_) kept_->queued_trades.update(transaction);
  auto [tx, rx] = runtime::OneShot<Status>::make();
  const Status sent = send_operation(write_tx_, op::InsertRawTransaction{std::move(transaction), Reply<void>(std::move(tx))});
  return answer_of_held(std::move(held), sent.ok(), std::move(rx));
}

}  // namespace quorvel::database
