/*
 * Keeps token decimals in one process-wide map that threads share behind a mutex.
 */
#include "swap/token_decimals_cache.hpp"

namespace quorvel::swap {

TokenDecimalsCache TOKEN_DECIMALS_CACHE;

// Returns a copy made under the lock; nullopt means unknown, which differs from a stored 0.
std::optional<std::uint8_t> TokenDecimalsCache::get(std::string_view mint) const {
  const std::lock_guard lock(mutex_);
  const auto found = decimals_.find(std::string(mint));
  if (found == decimals_.end()) return std::nullopt;
  return found->second;
}

void TokenDecimalsCache::store(std::string mint, std::uint8_t decimals) {
  const std::lock_guard lock(mutex_);
  decimals_.insert_or_assign(std::move(mint), decimals);
}

}  // namespace quorvel::swap
