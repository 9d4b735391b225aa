#pragma once

#include <memory>
#include <optional>
#include <string>

// What database methods read of the token cache. The cache registers a reader
// once it exists; until then every mint counts as not cached.
namespace quorvel::database {

struct CachedScores {
  std::optional<double> comprehensive_score;
  std::optional<std::string> macd_signal;
};

class TokenCacheReader {
 public:
  virtual ~TokenCacheReader() = default;
  // Blocks the calling pool worker until the cache has answered; both none
  // for a mint that is not cached.
  virtual CachedScores scores(const std::string& mint) = 0;
};

void set_token_cache_reader(std::shared_ptr<TokenCacheReader> reader);

// The cached token's comprehensive score and MACD signal; both none when the
// mint is not cached.
CachedScores cached_token_scores(const std::string& mint);

}  // namespace quorvel::database
