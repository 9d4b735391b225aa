#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/clock.hpp"
#include "utils/bounded_map.hpp"

namespace quorvel::cache {

inline constexpr std::size_t kTradeMonitorCapacity = 1'000;
inline constexpr runtime::Clock::duration kTradeMonitorTimeToLive = std::chrono::seconds(3'600);

// Figures the sell engine keeps per trade (the peak change under
// "max_change_" and the trade id). A full cache drops its oldest write; a
// value lives for the time-to-live after it was written.
class TradeMonitorCache {
 public:
  explicit TradeMonitorCache(std::size_t capacity = kTradeMonitorCapacity,
                             runtime::Clock::duration time_to_live = kTradeMonitorTimeToLive);

  std::optional<double> get(const std::string& key) const;
  void insert(const std::string& key, double value);
  void clear();

 private:
  struct Entry {
    double value = 0.0;
    runtime::Clock::time_point written;
  };
  runtime::Clock::duration time_to_live_;
  mutable std::mutex mutex_;
  utils::BoundedMap<std::string, Entry> entries_;
};

// The process's trade monitor cache, created on first use.
TradeMonitorCache& trade_monitor_cache();

}  // namespace quorvel::cache
