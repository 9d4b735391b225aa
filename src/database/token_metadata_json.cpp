/*
 * Turns a token's metadata row into JSON through a single table that pairs each key with the
 * struct member holding its value. write_json fetches that table from metadata_form and hands it
 * the writer and the row, so the keys are spelt in one place and the function itself has no
 * per-field code.
 */
#include "database/token_metadata.hpp"
#include "utils/json/record.hpp"

namespace quorvel::database {

namespace json = utils::json;

namespace {

// The return type is deduced, so this definition has to stand above its caller.
const auto& metadata_form() {
  using M = TokenMetadata;
  using json::optional;
  using json::required;
  // Built on the first call and then reused; the language makes concurrent first callers wait for
  // one initialisation, and the returned reference stays valid. Members that are std::optional are
  // listed as optional, the others as required. A new member needs an entry here at its place in
  // the struct.
  static const auto form = json::record<M>("TokenMetadata",
                                           required("mint", &M::mint),
                                           optional("name", &M::name),
                                           optional("symbol", &M::symbol),
                                           optional("image", &M::image),
                                           optional("description", &M::description),
                                           optional("created_on", &M::created_on),
                                           optional("twitter", &M::twitter),
                                           optional("telegram", &M::telegram),
                                           optional("website", &M::website),
                                           required("uri", &M::uri),
                                           required("fetched_at", &M::fetched_at),
                                           optional("creation_block", &M::creation_block),
                                           required("bundle_count", &M::bundle_count),
                                           required("decimals", &M::decimals),
                                           required("mayhem_mode", &M::mayhem_mode),
                                           optional("total_supply", &M::total_supply),
                                           optional("initial_bonding_curve_supply", &M::initial_bonding_curve_supply),
                                           optional("dev_initial_buy", &M::dev_initial_buy),
                                           optional("initial_price", &M::initial_price),
                                           optional("dev_address", &M::dev_address));
  return form;
}

}  // namespace

void write_json(json::Writer& w, const TokenMetadata& metadata) { metadata_form().write(w, metadata); }

}  // namespace quorvel::database
