#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/metadata/token_metadata.hpp"

namespace quorvel::stream::metadata {

// What the metadata fetch, the new-token gate and the mint sets need of the
// database pool. Errors are the pool's own texts.
class MetadataStore {
 public:
  virtual ~MetadataStore() = default;

  // Whether tokens_metadata has a row for the mint.
  virtual runtime::Task<runtime::Result<bool>> has_token_metadata(std::string mint) = 0;
  // INSERT OR REPLACE of the whole row.
  virtual runtime::Task<runtime::Status> insert_token_metadata(TokenMetadata row) = 0;
  // The mint of every row of tokens_metadata.
  virtual runtime::Task<runtime::Result<std::vector<std::string>>> list_metadata_mints() = 0;
};

// The process's pool, or null before start-up has created it.
using MetadataStoreProvider = std::function<std::shared_ptr<MetadataStore>()>;

}  // namespace quorvel::stream::metadata
