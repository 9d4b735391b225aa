/*
 * Lets a test stand in for the token cache: RegisteredTokenCache installs a reader over a fixed
 * map when built and removes it when destroyed, so it must outlive the calls that read the cache.
 */
#pragma once

#include <map>
#include <memory>
#include <string>

#include "database/token_cache_reads.hpp"

namespace quorvel::database::testing {

// A token cache holding fixed records, registered for the test's lifetime.
class FakeTokenCache : public TokenCacheReader {
 public:
  explicit FakeTokenCache(std::map<std::string, CachedToken> tokens) : tokens_(std::move(tokens)) {}

  CachedScores scores(const std::string& mint) override {
    auto it = tokens_.find(mint);
    // An unknown mint is no error: it gives empty scores here and no token below.
    if (it == tokens_.end()) return {};
    return {it->second.comprehensive_score, it->second.macd_signal};
  }
  std::optional<CachedToken> token(const std::string& mint) override {
    auto it = tokens_.find(mint);
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, CachedToken> tokens_;
};

class RegisteredTokenCache {
 public:
  explicit RegisteredTokenCache(std::map<std::string, CachedToken> tokens) {
    set_token_cache_reader(std::make_shared<FakeTokenCache>(std::move(tokens)));
  }
  // This clears the reader and doesn't put back an earlier one, so two of these should not
  // overlap.
  ~RegisteredTokenCache() { set_token_cache_reader(nullptr); }
  // A copy's destructor would clear the reader while the first object still counts on it.
  RegisteredTokenCache(const RegisteredTokenCache&) = delete;
  RegisteredTokenCache& operator=(const RegisteredTokenCache&) = delete;
};

// A cached token with the given score and signal, other figures zero.
inline CachedToken cached_token(double score, std::optional<std::string> signal) {
  CachedToken t;
  t.comprehensive_score = score;
  t.macd_signal = std::move(signal);
  return t;
}

}  // namespace quorvel::database::testing
