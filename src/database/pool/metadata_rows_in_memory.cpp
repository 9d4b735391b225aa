#include "database/pool/metadata_rows_in_memory.hpp"

namespace quorvel::database {

std::optional<MetadataRowsInMemory::Row> MetadataRowsInMemory::find(const std::string& mint) const {
  const std::lock_guard lock(mutex_);
  const auto kept = rows_.find(mint);
  if (kept == rows_.end()) return std::nullopt;
  return kept->second.row;
}

std::uint64_t MetadataRowsInMemory::ticket() const {
  const std::lock_guard lock(mutex_);
  return changes_;
}

void MetadataRowsInMemory::keep(const std::string& mint, const Row& row, std::uint64_t ticket) {
  const std::lock_guard lock(mutex_);
  if (ticket != changes_ || open_writes_ > 0 || capacity_ == 0) return;
  if (const auto kept = rows_.find(mint); kept != rows_.end()) {
    kept->second.row = row;
    return;
  }
  if (rows_.size() >= capacity_) {
    rows_.erase(kept_order_.front());
    kept_order_.pop_front();
  }
  rows_.emplace(mint, Kept{row, kept_order_.insert(kept_order_.end(), mint)});
}

void MetadataRowsInMemory::write_begins(const std::string* mint) {
  const std::lock_guard lock(mutex_);
  ++open_writes_;
  forget(mint);
}

void MetadataRowsInMemory::write_ends(const std::string* mint) {
  const std::lock_guard lock(mutex_);
  --open_writes_;
  forget(mint);
}

std::size_t MetadataRowsInMemory::size() const {
  const std::lock_guard lock(mutex_);
  return rows_.size();
}

void MetadataRowsInMemory::forget(const std::string* mint) {
  ++changes_;
  if (!mint) {
    rows_.clear();
    kept_order_.clear();
    return;
  }
  if (const auto kept = rows_.find(*mint); kept != rows_.end()) {
    kept_order_.erase(kept->second.in_order);
    rows_.erase(kept);
  }
}

}  // namespace quorvel::database
