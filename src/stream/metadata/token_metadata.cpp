/*
 * Starts a token's metadata row from its identity, fetch time and creation values. Fields not
 * assigned here, such as name, symbol and image, keep the record's own defaults until the caller
 * sets them.
 */
#include "stream/metadata/token_metadata.hpp"

namespace quorvel::stream::metadata {

TokenMetadata new_metadata_row(std::string mint, std::string uri, std::int64_t fetched_at_ms,
                               const TokenCreationValues& values) {
  TokenMetadata row;
  row.mint = std::move(mint);
  row.uri = std::move(uri);
  row.fetched_at = fetched_at_ms;
  row.dev_address = values.dev_address;
  row.mayhem_mode = values.mayhem_mode;
  row.total_supply = values.total_supply;
  row.initial_bonding_curve_supply = values.initial_bonding_curve_supply;
  row.dev_initial_buy = values.dev_initial_buy;
  row.initial_price = values.initial_price;
  return row;
}

}  // namespace quorvel::stream::metadata
