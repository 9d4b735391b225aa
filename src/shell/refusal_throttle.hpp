#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace quorvel::shell {

// Slows a peer that keeps being refused at the bridge (guessing tokens, say):
// its first few refusals in a row are answered at once, each further one
// after a delay that doubles up to a ceiling. A peer quiet for a minute
// starts afresh.
class RefusalThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kFreeRefusals = 5;
  static constexpr std::chrono::milliseconds kFirstDelay{100};
  static constexpr std::chrono::milliseconds kLongestDelay{2000};
  static constexpr std::chrono::seconds kForgetAfter{60};

  // Counts one refusal of `peer` at `now` and answers how long to hold it.
  std::chrono::milliseconds refuse(const std::string& peer, Clock::time_point now);

 private:
  struct Peer {
    std::size_t refusals = 0;
    Clock::time_point last;
  };
  // Loopback has many addresses; a flood of them must not grow this without end.
  static constexpr std::size_t kMostPeers = 1024;

  std::mutex mutex_;
  std::map<std::string, Peer> peers_;
};

}  // namespace quorvel::shell
