#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::trading {

// The outcome of one buy attempt, as the cooldowns see it.
namespace buy_attempt {
struct Success {};
struct SpreadFailed {
  double spread_percent;
};
struct RateLimited {};
struct Error {
  std::string message;
};
}  // namespace buy_attempt

using BuyAttemptResult =
    std::variant<buy_attempt::Success, buy_attempt::SpreadFailed, buy_attempt::RateLimited, buy_attempt::Error>;

// Slows down repeated or failing buys of one mint and pauses every buy for a
// while after a rate limit. Copies share one state. Times are milliseconds
// on the synchronised clock; every line it writes goes to standard output.
class BuyCooldownManager {
 public:
  BuyCooldownManager();

  // Records the attempt's time and, by outcome, clears the mint's penalties,
  // cools it down, blacklists it or pauses all buying.
  runtime::Task<void> record_result(std::string mint, BuyAttemptResult result) const;

  // Allowed, or refused with the text that says why and for how long.
  runtime::Task<runtime::Status> can_attempt_buy(std::string mint) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The one manager of the process: the buy worker asks it, every buy path
// reports to it.
extern const BuyCooldownManager BUY_COOLDOWN_MANAGER;

}  // namespace quorvel::trading
