/*
 * Queues single-row writes while the new values stay held in the pool's in-memory queues until the
 * database has them. A hold is registered first, then the operation goes to the write worker with
 * a release callback, and a coroutine keeps the handle until the answer arrives. Callback and
 * destructor can both end the same hold, so ending it twice must do no harm.
 */
#include <optional>
#include <utility>

#include "database/pool/database_pool.hpp"
#include "database/pool/queued_row_changes.hpp"
#include "database/pool/queued_trades.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "database/raw_trade_deletions.hpp"

namespace quorvel::database {

// id_ is initialized through queued_, so the class must declare queued_ before id_.
DatabasePool::HeldTransaction::HeldTransaction(QueuedTrades* queued, const RawTransaction& tx)
    : queued_(queued), id_(queued_->add(tx)) {}

// Nulling the source's pointer leaves exactly one handle whose destructor takes the row out.
DatabasePool::HeldTransaction::HeldTransaction(HeldTransaction&& other) noexcept
    : queued_(std::exchange(other.queued_, nullptr)), id_(other.id_), stored_(other.stored_) {}

std::function<void()> DatabasePool::HeldTransaction::release() const {
  // Captures the queue pointer and id, not this, because the handle is moved after the callback is
  // made.
  return [queued = queued_, id = id_] { queued->remove(id); };
}

DatabasePool::HeldTransaction::~HeldTransaction() {
  if (!queued_) return;
  if (stored_) {
    // The worker's callback may have removed this id already, so remove has to accept an id that
    // is gone.
    queued_->remove(id_);
    return;
  }
  // Taken out inside the deletion, so no read that still saw it is kept.
  RawTradeDeletion deletion;
  queued_->remove(id_);
  deletion.removed(1);
}

std::optional<DatabasePool::HeldTransaction> DatabasePool::hold_raw_transaction(
    const RawTransaction& transaction) const {
  if (!kept_) return std::nullopt;
  return HeldTransaction(&kept_->queued_trades, transaction);
}

namespace {

// The handle lives in the coroutine frame, so the row stays held while the answer is pending. On
// failure stored() is not called, and the destructor treats the row as deleted.
runtime::Task<runtime::Status> answer_of_held(DatabasePool::HeldTransaction held, runtime::Task<runtime::Status> answer) {
  runtime::Status stored = co_await std::move(answer);
  if (stored.ok()) held.stored();
  co_return stored;
}

}  // namespace

runtime::Task<runtime::Status> DatabasePool::queue_held_transaction(HeldTransaction held, RawTransaction transaction) const {
  // Refreshes the held copy with the transaction as it is now, before the row is moved into the
  // operation below.
  if (kept_) kept_->queued_trades.update(held.id(), transaction);
  auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
  const runtime::Status sent = send_operation(
      write_tx_, op::InsertRawTransaction{std::move(transaction), Reply<void>(std::move(tx)), held.release()});
  return answer_of_held(std::move(held), reply_of<void>(sent.ok(), std::move(rx)));
}

DatabasePool::HeldRowChange::HeldRowChange(QueuedRowChanges* changes, std::string mint)
    : changes_(changes), mint_(std::move(mint)) {}

DatabasePool::HeldRowChange::HeldRowChange(HeldRowChange&& other) noexcept
    : changes_(std::exchange(other.changes_, nullptr)), mint_(std::move(other.mint_)), ended_(other.ended_) {}

std::function<void()> DatabasePool::HeldRowChange::release() const {
  return [changes = changes_, mint = mint_, ended = ended_] {
    // exchange returns the previous value: the first call sees false and ends the change, a second
    // sees true and does nothing. Since ends knows only the mint, a repeated call could hit
    // another change of the same mint.
    if (!ended->exchange(true)) changes->ends(mint);
  };
}

DatabasePool::HeldRowChange::~HeldRowChange() {
  if (changes_) release()();
}

std::optional<DatabasePool::HeldRowChange> DatabasePool::hold_dev_initial_buy(const std::string& mint,
                                                                              double value) const {
  if (!kept_) return std::nullopt;
  kept_->queued_row_changes.dev_initial_buy_begins(mint, value);
  return HeldRowChange(&kept_->queued_row_changes, mint);
}

namespace {

runtime::Task<runtime::Status> answer_of_row_change(std::optional<DatabasePool::HeldRowChange> held,
                                           runtime::Task<runtime::Status> answer) {
  // held is not read here; as a parameter it keeps the change in place until the answer has come.
  co_return co_await std::move(answer);
}

}  // namespace

runtime::Task<runtime::Status> DatabasePool::queue_held_dev_initial_buy(HeldRowChange held, std::string mint,
                                                               double value) const {
  auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
  const runtime::Status sent = send_operation(
      write_tx_, op::UpdateDevInitialBuy{std::move(mint), value, Reply<void>(std::move(tx)), held.release()});
  return answer_of_row_change(std::move(held), reply_of<void>(sent.ok(), std::move(rx)));
}

runtime::Task<runtime::Status> DatabasePool::queue_creation_block(std::string mint, std::uint64_t block) const {
  std::optional<HeldRowChange> held;
  std::function<void()> release;
  if (kept_) {
    // Begins before the operation is sent, so the worker cannot end a change that has not begun.
    kept_->queued_row_changes.creation_block_begins(mint, static_cast<std::int64_t>(block));
    held.emplace(&kept_->queued_row_changes, mint);
    release = held->release();
  }
  auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
  const runtime::Status sent = send_operation(
      write_tx_, op::SetCreationBlock{std::move(mint), block, Reply<void>(std::move(tx)), std::move(release)});
  return answer_of_row_change(std::move(held), reply_of<void>(sent.ok(), std::move(rx)));
}

}  // namespace quorvel::database
