#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stream/metadata/metadata_store.hpp"

namespace quorvel::fakes {

// tokens_metadata in memory, with scripted failures and a record of the calls.
class FakeMetadataStore : public stream::metadata::MetadataStore {
 public:
  runtime::Task<runtime::Result<bool>> has_token_metadata(std::string mint) override;
  runtime::Task<runtime::Status> insert_token_metadata(stream::metadata::TokenMetadata row) override;
  runtime::Task<runtime::Result<std::vector<std::string>>> list_metadata_mints() override;

  void put(stream::metadata::TokenMetadata row);
  std::optional<stream::metadata::TokenMetadata> row(const std::string& mint) const;
  std::size_t row_count() const;
  // Every row handed to insert_token_metadata, refused ones included.
  std::vector<stream::metadata::TokenMetadata> insert_attempts() const;
  std::size_t lookups() const;
  // Calls of list_metadata_mints, failed ones included.
  std::size_t list_reads() const;

  // The next `times` inserts fail with `error`.
  void fail_inserts(std::string error, int times = 1);
  // Every read fails with `error` (none: reads work again).
  void fail_reads(std::optional<std::string> error);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, stream::metadata::TokenMetadata> rows_;
  std::vector<stream::metadata::TokenMetadata> insert_attempts_;
  std::size_t lookups_ = 0;
  std::size_t list_reads_ = 0;
  std::string insert_error_;
  int failing_inserts_ = 0;
  std::optional<std::string> read_error_;
};

}  // namespace quorvel::fakes
