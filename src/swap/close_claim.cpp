/*
 * Grants claims on keys from one process-wide set: acquire checks and inserts under a single hold
 * of the mutex, so no other claim slips in between, and the claim's destructor takes its keys out
 * again.
 */
#include "swap/close_claim.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

namespace quorvel::swap {
namespace {

std::mutex claims_mutex;
std::set<std::string, std::less<>> claimed;

}  // namespace

runtime::Result<CloseClaim> CloseClaim::acquire(std::vector<std::string> keys) {
  std::lock_guard lock(claims_mutex);
  const auto held = std::find_if(keys.begin(), keys.end(), [](const std::string& key) { return claimed.contains(key); });
  if (held != keys.end()) return runtime::Result<CloseClaim>::failure(fmt::format("A close is already running for {}", *held));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  claimed.insert(keys.begin(), keys.end());
  return CloseClaim(std::move(keys));
}

// The moved-from claim is left without keys, so its destructor returns early and does not release
// what the new one holds.
CloseClaim::CloseClaim(CloseClaim&& other) noexcept : keys_(std::move(other.keys_)) { other.keys_.clear(); }

CloseClaim::~CloseClaim() {
  if (keys_.empty()) return;
  std::lock_guard lock(claims_mutex);
  for (const std::string& key : keys_) claimed.erase(key);
}

}  // namespace quorvel::swap
