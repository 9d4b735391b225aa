#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "runtime/task.hpp"

namespace quorvel::wallet {

class RealtimeBalanceManager;

// What the price monitor remembers between its passes: the last price sent
// per mint with the time it was sent, and when it last said it was idle.
// Entries are added or overwritten, never removed.
class BalancePriceWatch {
 public:
  // True, noting (price, now) for the mint, unless its last price went out
  // less than 360 s ago and the price has moved by at most 1 % since.
  bool should_send(const std::string& mint, double price, std::int64_t now_ms);
  // True, noting the time, when the idle line was last written more than
  // a minute ago (or never).
  bool idle_line_due(std::int64_t now_ms);

 private:
  struct Sent {
    double price;
    std::int64_t at_ms;
  };
  std::unordered_map<std::string, Sent> sent_;
  std::int64_t idle_logged_ms_ = 0;
};

// Every 5 s (first at once, missed ticks skipped) looks at the open trades
// of both modes and asks the manager for a recalculation for each mint
// whose cached price moved; ends at the first tick after the manager is gone.
runtime::Task<void> balance_price_monitor_loop(std::weak_ptr<const RealtimeBalanceManager> manager);

}  // namespace quorvel::wallet
