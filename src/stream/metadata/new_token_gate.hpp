#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/task.hpp"
#include "stream/metadata/metadata_fetch.hpp"
#include "stream/metadata/metadata_store.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "stream/metadata/token_metadata.hpp"

namespace quorvel::stream::metadata {

// What message processing hands over for one newly created token.
struct NewToken {
  std::string mint;
  std::optional<std::string> uri;
  TokenCreationValues values;
};

// The direct fetch's time-out when the gate runs the metadata fetch.
inline constexpr std::uint64_t kGateMetadataTimeoutSecs = 8;

// Looks the token up, screens it for clones, has its metadata stored and
// marks it in the mint sets. Run as a task of its own; reports to nobody.
runtime::Task<void> fetch_metadata_and_check_clone(MetadataFetcher& fetcher, MintSets& sets, NewToken token,
                                                   std::shared_ptr<MetadataStore> db_pool);

// The same with the process's fetcher and sets.
runtime::Task<void> fetch_metadata_and_check_clone(NewToken token, std::shared_ptr<MetadataStore> db_pool);

}  // namespace quorvel::stream::metadata
