#pragma once

#include <optional>
#include <vector>

#include "database/raw_transaction.hpp"
#include "database/token_metadata.hpp"

namespace quorvel::database {

// A token as a reload of the token cache reads it: its metadata row (none
// once the row is gone) and its newest stored trades, newest first.
struct StoredToken {
  std::optional<TokenMetadata> metadata;
  std::vector<RawTransaction> transactions;
};

}  // namespace quorvel::database
