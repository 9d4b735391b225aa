#include "fakes/fake_metadata_store.hpp"

namespace quorvel::fakes {

runtime::Task<runtime::Result<bool>> FakeMetadataStore::has_token_metadata(std::string mint) {
  std::lock_guard lock(mutex_);
  ++lookups_;
  if (read_error_) co_return runtime::Result<bool>::failure(*read_error_);
  co_return rows_.contains(mint);
}

runtime::Task<runtime::Status> FakeMetadataStore::insert_token_metadata(stream::metadata::TokenMetadata row) {
  std::lock_guard lock(mutex_);
  insert_attempts_.push_back(row);
  if (failing_inserts_ > 0) {
    --failing_inserts_;
    co_return runtime::Status::failure(insert_error_);
  }
  rows_[row.mint] = std::move(row);
  co_return runtime::Status{};
}

runtime::Task<runtime::Result<std::vector<std::string>>> FakeMetadataStore::list_metadata_mints() {
  std::lock_guard lock(mutex_);
  ++list_reads_;
  if (read_error_) co_return runtime::Result<std::vector<std::string>>::failure(*read_error_);
  std::vector<std::string> mints;
  for (const auto& [mint, row] : rows_) mints.push_back(mint);
  co_return mints;
}

void FakeMetadataStore::put(stream::metadata::TokenMetadata row) {
  std::lock_guard lock(mutex_);
  rows_[row.mint] = std::move(row);
}

std::optional<stream::metadata::TokenMetadata> FakeMetadataStore::row(const std::string& mint) const {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(mint);
  return it == rows_.end() ? std::nullopt : std::optional<stream::metadata::TokenMetadata>(it->second);
}

std::size_t FakeMetadataStore::row_count() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

std::vector<stream::metadata::TokenMetadata> FakeMetadataStore::insert_attempts() const {
  std::lock_guard lock(mutex_);
  return insert_attempts_;
}

std::size_t FakeMetadataStore::lookups() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

std::size_t FakeMetadataStore::list_reads() const {
  std::lock_guard lock(mutex_);
  return list_reads_;
}

void FakeMetadataStore::fail_inserts(std::string error, int times) {
  std::lock_guard lock(mutex_);
  insert_error_ = std::move(error);
  failing_inserts_ = times;
}

void FakeMetadataStore::fail_reads(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  read_error_ = std::move(error);
}

}  // namespace quorvel::fakes
