#include "shell/refusal_tally.hpp"

#include <fmt/format.h>

namespace quorvel::shell {

RefusalTally::Counted RefusalTally::count(const std::string& why, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (held_.empty() && now >= spell_end_) {
    spell_end_ = now + kSpell;
    return {"⚠️ [SHELL] Bridge connection refused: " + why, false};
  }
  const bool first = held_.empty();
  ++held_[why];
  return {std::nullopt, first};
}

std::optional<std::string> RefusalTally::summary(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  spell_end_ = now + kSpell;
  if (held_.empty()) return std::nullopt;
  std::size_t total = 0;
  std::string reasons;
  for (const auto& [why, times] : held_) {
    total += times;
    reasons += fmt::format("{}{}: {}", reasons.empty() ? "" : ", ", why, times);
  }
  held_.clear();
  return fmt::format("⚠️ [SHELL] Bridge connections refused in the last {} s: {} more ({})", kSpell.count(), total,
                     reasons);
}

RefusalTally::Clock::time_point RefusalTally::spell_end() const {
  std::lock_guard lock(mutex_);
  return spell_end_;
}

}  // namespace quorvel::shell
