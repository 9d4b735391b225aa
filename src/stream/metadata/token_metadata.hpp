#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/token_metadata.hpp"

namespace quorvel::stream::metadata {

// The stored row is the database's own record.
using TokenMetadata = database::TokenMetadata;

// What a creation message tells about a new token, copied into its row.
struct TokenCreationValues {
  std::optional<double> total_supply;
  std::optional<double> initial_bonding_curve_supply;
  std::optional<double> dev_initial_buy;
  std::optional<double> initial_price;
  std::optional<std::string> dev_address;
  bool mayhem_mode = false;
};

// A row with the creation values and the fixed defaults (decimals 9, no
// bundles, no creation block); the caller fills the metadata fields.
TokenMetadata new_metadata_row(std::string mint, std::string uri, std::int64_t fetched_at_ms,
                               const TokenCreationValues& values);

}  // namespace quorvel::stream::metadata
