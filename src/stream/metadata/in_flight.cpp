/*
 * Moves each mint between the fetching set and the rejected map under one mutex, so that a mint
 * being rejected is never seen as free between leaving the one and entering the other.
 */
#include "stream/metadata/in_flight.hpp"

namespace quorvel::stream::metadata {

bool InFlightMints::claim(const std::string& mint) {
  std::lock_guard lock(mutex_);
  if (rejected_.contains(mint)) return false;
  return fetching_.insert(mint).second;
}

void InFlightMints::release(const std::string& mint, bool rejected) {
  std::lock_guard lock(mutex_);
  fetching_.erase(mint);
  if (rejected) rejected_.insert_or_assign(mint, std::monostate{});
}

bool InFlightMints::contains(const std::string& mint) const {
  std::lock_guard lock(mutex_);
  return fetching_.contains(mint) || rejected_.contains(mint);
}

}  // namespace quorvel::stream::metadata
