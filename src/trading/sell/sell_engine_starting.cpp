/*
 * Counts the live marks of each trade id in one map behind a mutex. An entry is erased when its
 * count reaches zero, so the lookup only has to test for presence.
 */
#include "trading/sell/sell_engine_starting.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

namespace quorvel::trading {
namespace {

struct Marks {
  std::mutex mutex;
  std::map<std::string, std::size_t, std::less<>> counts;
};

Marks& marks() {
  static Marks& all = *new Marks();
  return all;
}

}  // namespace

SellEngineStarting::SellEngineStarting(std::string trade_id) : trade_id_(std::move(trade_id)) {
  Marks& all = marks();
  std::lock_guard lock(all.mutex);
  ++all.counts[*trade_id_];
}

SellEngineStarting::~SellEngineStarting() {
  if (!trade_id_) return;
  Marks& all = marks();
  std::lock_guard lock(all.mutex);
  const auto entry = all.counts.find(*trade_id_);
  if (--entry->second == 0) all.counts.erase(entry);
}

// Moving an optional leaves the source engaged, so it is emptied explicitly; otherwise both
// destructors would lower the count.
SellEngineStarting::SellEngineStarting(SellEngineStarting&& other) noexcept
    : trade_id_(std::exchange(other.trade_id_, std::nullopt)) {}

bool sell_engine_starting(const std::string& trade_id) {
  Marks& all = marks();
  std::lock_guard lock(all.mutex);
  return all.counts.contains(trade_id);
}

}  // namespace quorvel::trading
