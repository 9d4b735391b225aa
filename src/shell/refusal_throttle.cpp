#include "shell/refusal_throttle.hpp"

#include <algorithm>

namespace quorvel::shell {

std::chrono::milliseconds RefusalThrottle::refuse(const std::string& peer, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (peers_.size() >= kMostPeers && !peers_.contains(peer)) {
    std::erase_if(peers_, [&](const auto& entry) { return now - entry.second.last > kForgetAfter; });
    if (peers_.size() >= kMostPeers) peers_.clear();
  }
  Peer& seen = peers_[peer];
  if (seen.refusals > 0 && now - seen.last > kForgetAfter) seen.refusals = 0;
  seen.last = now;
  ++seen.refusals;
  if (seen.refusals <= kFreeRefusals) return {};
  const std::size_t doublings = std::min<std::size_t>(seen.refusals - kFreeRefusals - 1, 16);
  return std::min<std::chrono::milliseconds>(kFirstDelay * (1LL << doublings), kLongestDelay);
}

}  // namespace quorvel::shell
