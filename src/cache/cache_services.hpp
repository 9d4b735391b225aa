// The in-memory token cache behind the radar and the engines: token records, running figures, candles and scam scores.

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "database/token_cache_reads.hpp"
#include "records/token_data.hpp"
#include "stream/stream_services.hpp"

// The token cache behind the narrow interfaces that the database and the
// token stream read it through.
namespace quorvel::cache {

// The figures of a record that the database's trade records keep.
database::CachedToken cached_token_figures(const records::TokenData& token);

// The cache's records never wait on the runtime, so a pool worker reads
// them directly without handing its thread over.
class TokenCacheLookups final : public database::TokenCacheReader {
 public:
  database::CachedScores scores(const std::string& mint) override;
  std::optional<database::CachedToken> token(const std::string& mint) override;
};

class StreamCacheInvalidation final : public stream::TokenCacheInvalidation {
 public:
  runtime::Task<runtime::Status> invalidate_cached_token(std::string mint) override;
  runtime::Task<runtime::Status> invalidate_after_developer_trade(std::string mint, std::string signature) override;
};

// Registers the cache's lookups with the database.
void register_token_cache_reader();

}  // namespace quorvel::cache
