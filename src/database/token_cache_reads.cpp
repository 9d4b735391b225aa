#include "database/token_cache_reads.hpp"

#include <mutex>

namespace quorvel::database {
namespace {

std::mutex reader_mutex;
std::shared_ptr<TokenCacheReader> registered_reader;

std::shared_ptr<TokenCacheReader> current_reader() {
  std::lock_guard lock(reader_mutex);
  return registered_reader;
}

}  // namespace

void set_token_cache_reader(std::shared_ptr<TokenCacheReader> reader) {
  std::lock_guard lock(reader_mutex);
  registered_reader = std::move(reader);
}

CachedScores cached_token_scores(const std::string& mint) {
  const auto reader = current_reader();
  if (!reader) return {};
  return reader->scores(mint);
}

}  // namespace quorvel::database
