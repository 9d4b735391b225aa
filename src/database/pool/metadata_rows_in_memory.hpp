#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "utils/bounded_map.hpp"
#include "websocket/stream_services.hpp"

// The stream reads a token's metadata row for each of its trades (admission,
// developer holding); these rows live here so that the read is a lookup. The
// write worker keeps them in step: a write that may change a row takes it
// out before it runs and again once it has committed, and no row read while
// such a write was open is kept, so a kept row is always the committed one.
namespace quorvel::database {

// As many rows as the token cache keeps records; the oldest kept go first.
inline constexpr std::size_t kMetadataRowsCapacity = 20'000;

class MetadataRowsInMemory {
 public:
  using Row = websocket::TokenMetadataFields;

  explicit MetadataRowsInMemory(std::size_t capacity = kMetadataRowsCapacity) : rows_(capacity) {}

  std::optional<Row> find(const std::string& mint) const;

  // Taken before a read of the database; keep() with it stores the row read
  // only if no write that may change rows ran or began since.
  std::uint64_t ticket() const;
  void keep(const std::string& mint, const Row& row, std::uint64_t ticket);

  // Around a write that may change `mint`'s row, or with no mint every row.
  void write_begins(const std::string* mint);
  void write_ends(const std::string* mint);

  std::size_t size() const;

 private:
  void forget(const std::string* mint);

  mutable std::mutex mutex_;
  utils::BoundedMap<std::string, Row> rows_;
  std::uint64_t changes_ = 0;
  std::size_t open_writes_ = 0;
};

}  // namespace quorvel::database
