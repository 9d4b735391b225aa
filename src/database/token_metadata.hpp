#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utils/json/fwd.hpp"

namespace quorvel::database {

// One row of `tokens_metadata`; each field mirrors the column of its name.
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
  std::string uri;              // address of the token's metadata document
  std::int64_t fetched_at = 0;  // milliseconds since the Unix epoch
  std::optional<std::int64_t> creation_block;
  std::int64_t bundle_count = 0;  // buys in the creation block
  std::uint8_t decimals = 9;
  bool mayhem_mode = false;
  std::optional<double> total_supply;
  std::optional<double> initial_bonding_curve_supply;
  std::optional<double> dev_initial_buy;
  std::optional<double> initial_price;
  std::optional<std::string> dev_address;

  bool operator==(const TokenMetadata&) const = default;
};

// The 20-key JSON form, members in declaration order.
void write_json(utils::json::Writer& w, const TokenMetadata& metadata);

// Whether a token has a metadata row and stored trades.
struct TokenPresence {
  std::string mint;
  bool has_metadata = false;
  bool has_transactions = false;

  bool operator==(const TokenPresence&) const = default;
};

}  // namespace quorvel::database
