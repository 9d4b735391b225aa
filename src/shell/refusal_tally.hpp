#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::shell {

// Keeps a flood of refused bridge connections from flooding the log: the
// first refusal after a quiet spell is written at once, those that follow
// within the next few seconds are counted and written as one line when the
// spell is over.
class RefusalTally {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSpell{5};

  struct Counted {
    std::optional<std::string> line;  // to write now
    bool first_held = false;          // the first held back: write `summary()` at `spell_end()`
  };
  Counted count(const std::string& why, Clock::time_point now);

  // The line for the refusals held back, none when there are none; a new spell begins.
  std::optional<std::string> summary(Clock::time_point now);
  Clock::time_point spell_end() const;

 private:
  mutable std::mutex mutex_;
  Clock::time_point spell_end_{};
  std::map<std::string, std::size_t> held_;
};

}  // namespace quorvel::shell
