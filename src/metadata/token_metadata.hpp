#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::metadata {

// One row of tokens_metadata, stored with all twenty columns at once.
struct TokenMetadata {
  std::string mint;
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::optional<std::string> image;
  std::optional<std::string> description;
  std::optional<std::string> created_on;
  std::optional<std::string> twitter;
  std::optional<std::string> telegram;
  std::optional<std::string> website;
  std::optional<std::string> dev_address;
  std::string uri;  // never null, may be empty
  std::int64_t fetched_at = 0;  // milliseconds since the Unix epoch, synchronised clock
  std::optional<std::int64_t> creation_block;
  std::int64_t bundle_count = 0;
  std::uint8_t decimals = 9;
  bool mayhem_mode = false;
  std::optional<double> total_supply;
  std::optional<double> initial_bonding_curve_supply;
  std::optional<double> dev_initial_buy;
  std::optional<double> initial_price;

  bool operator==(const TokenMetadata&) const = default;
};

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

}  // namespace quorvel::metadata
