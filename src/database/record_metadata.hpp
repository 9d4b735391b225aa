#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/token_metadata.hpp"

namespace quorvel::database {

// The columns of a token's metadata row that its record and the stream's
// trade and creation-block checks read: what the pool keeps of a row in memory.
struct RecordMetadata {
  std::string mint;
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::optional<std::string> image;
  std::optional<std::string> twitter;
  std::optional<std::string> telegram;
  std::optional<std::string> website;
  std::optional<std::string> dev_address;
  std::optional<double> total_supply;
  std::optional<double> dev_initial_buy;
  std::optional<std::int64_t> creation_block;

  RecordMetadata() = default;
  RecordMetadata(const TokenMetadata& row)  // NOLINT: implicit, so a stored row goes wherever a record is built
      : mint(row.mint),
        name(row.name),
        symbol(row.symbol),
        image(row.image),
        twitter(row.twitter),
        telegram(row.telegram),
        website(row.website),
        dev_address(row.dev_address),
        total_supply(row.total_supply),
        dev_initial_buy(row.dev_initial_buy),
        creation_block(row.creation_block) {}

  bool operator==(const RecordMetadata&) const = default;
};

}  // namespace quorvel::database
