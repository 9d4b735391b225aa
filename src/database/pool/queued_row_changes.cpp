/*
 * Keeps, for each mint, the values of metadata writes under way and a count of those writes, under
 * one mutex. A reader takes a copy with of before its read and lays it over the row with apply,
 * which needs no lock.
 */
#include "database/pool/queued_row_changes.hpp"

namespace quorvel::database {

void QueuedRowChanges::dev_initial_buy_begins(const std::string& mint, double value) {
  const std::lock_guard lock(mutex_);
  Pending& pending = by_mint_[mint];
  pending.dev_initial_buy = value;
  ++pending.open;
}

void QueuedRowChanges::creation_block_begins(const std::string& mint, std::int64_t block) {
  const std::lock_guard lock(mutex_);
  Pending& pending = by_mint_[mint];
  if (!pending.creation_block) pending.creation_block = block;
  ++pending.open;
}

void QueuedRowChanges::ends(const std::string& mint) {
  const std::lock_guard lock(mutex_);
  const auto found = by_mint_.find(mint);
  // Two begins and one end leave open at 1, so both values stay visible until the last write ends.
  if (found != by_mint_.end() && --found->second.open == 0) by_mint_.erase(found);
}

std::optional<QueuedRowChanges::Pending> QueuedRowChanges::of(const std::string& mint) const {
  const std::lock_guard lock(mutex_);
  const auto found = by_mint_.find(mint);
  if (found == by_mint_.end()) return std::nullopt;
  return found->second;
}

void QueuedRowChanges::apply(const Pending& pending, std::optional<RecordMetadata>& row) {
  if (!row) return;
  if (pending.dev_initial_buy) row->dev_initial_buy = pending.dev_initial_buy;
  // A stored block wins over a pending one, whereas the pending buy above replaces the stored
  // value.
  if (pending.creation_block && !row->creation_block) row->creation_block = pending.creation_block;
}

}  // namespace quorvel::database
