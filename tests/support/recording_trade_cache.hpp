/*
 * Keeps the arguments of each price move and each retain in call order, behind a mutex, so that a
 * test can read them while pool tasks may still be calling.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "database/pool/follow_up_services.hpp"

namespace quorvel::testing {

// Records the trades whose cached price the pool moves, and the ids each
// retain kept.
class RecordingTradeCache final : public database::OpenTradeCache {
 public:
  void apply_price(const records::TradeRecord& trade, double price) override {
    std::lock_guard lock(mutex_);
    applied_.emplace_back(trade.id, price);
  }
  void retain(const std::vector<std::string>& open_trade_ids) override {
    std::lock_guard lock(mutex_);
    // An empty id list is stored as an entry as well, which tells a retain that kept nothing from
    // no retain.
    retained_.push_back(open_trade_ids);
  }
  std::vector<std::pair<std::string, double>> applied() const {
    std::lock_guard lock(mutex_);
    return applied_;
  }
  std::vector<std::vector<std::string>> retained() const {
    std::lock_guard lock(mutex_);
    return retained_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, double>> applied_;
  std::vector<std::vector<std::string>> retained_;
};

}  // namespace quorvel::testing
