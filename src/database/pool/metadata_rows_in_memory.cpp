#include "database/pool/metadata_rows_in_memory.hpp"

namespace quorvel::database {

std::optional<MetadataRowsInMemory::Row> MetadataRowsInMemory::find(const std::string& mint) const {
  const std::lock_guard lock(mutex_);
  const Row* kept = rows_.find(mint);
  if (!kept) return std::nullopt;
  return *kept;
}

std::uint64_t MetadataRowsInMemory::ticket() const {
  const std::lock_guard lock(mutex_);
  return changes_;
}

void MetadataRowsInMemory::keep(const std::string& mint, const Row& row, std::uint64_t ticket) {
  const std::lock_guard lock(mutex_);
  if (ticket != changes_ || open_writes_ > 0) return;
  (void)rows_.insert_or_assign(mint, row);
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
  if (mint) {
    rows_.erase(*mint);
  } else {
    rows_.clear();
  }
}

}  // namespace quorvel::database
