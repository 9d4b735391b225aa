#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/record_metadata.hpp"
#include "utils/bounded_map.hpp"

// Rows the hot path would otherwise read from the database for every trade,
// held so that the read is a lookup. The write worker keeps them in step: a
// write that may change a row takes it out before it runs and again once it
// has committed, and no row read while such a write was open is kept, so a
// kept row is always the committed one.
namespace quorvel::database {

template <class Row>
class RowsInMemory {
 public:
  explicit RowsInMemory(std::size_t capacity) : rows_(capacity) {}

  std::optional<Row> find(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const Row* kept = rows_.find(key);
    if (!kept) return std::nullopt;
    return *kept;
  }

  // Taken before a read of the database; keep() with it stores the row read
  // only if no write that may change rows ran or began since.
  std::uint64_t ticket() const {
    const std::lock_guard lock(mutex_);
    return changes_;
  }
  void keep(const std::string& key, const Row& row, std::uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    if (ticket != changes_ || open_writes_ > 0) return;
    (void)rows_.insert_or_assign(key, row);
  }

  // Around a write that may change `key`'s row, or with no key every row.
  void write_begins(const std::string* key) {
    const std::lock_guard lock(mutex_);
    ++open_writes_;
    forget(key);
  }
  void write_ends(const std::string* key) {
    const std::lock_guard lock(mutex_);
    --open_writes_;
    forget(key);
  }

  std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return rows_.size();
  }

 private:
  void forget(const std::string* key) {
    ++changes_;
    if (key) {
      rows_.erase(*key);
    } else {
      rows_.clear();
    }
  }

  mutable std::mutex mutex_;
  utils::BoundedMap<std::string, Row> rows_;
  std::uint64_t changes_ = 0;
  std::size_t open_writes_ = 0;
};

// As many metadata rows as the token cache keeps records; the oldest kept go
// first. Each is none for a mint without a row, as is a configuration for a
// key without one.
inline constexpr std::size_t kMetadataRowsCapacity = 20'000;
inline constexpr std::size_t kCustomConfigsCapacity = 64;

using MetadataRowsInMemory = RowsInMemory<std::optional<RecordMetadata>>;
using CustomConfigsInMemory = RowsInMemory<std::optional<nlohmann::json>>;

// What a pool keeps in memory, in step with its write worker.
struct KeptInMemory {
  MetadataRowsInMemory metadata_rows{kMetadataRowsCapacity};
  CustomConfigsInMemory custom_configs{kCustomConfigsCapacity};
};

}  // namespace quorvel::database
