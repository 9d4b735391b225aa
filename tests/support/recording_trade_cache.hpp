#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "database/pool/follow_up_services.hpp"

namespace quorvel::testing {

// Records the trades whose cached price the pool moves.
class RecordingTradeCache final : public database::OpenTradeCache {
 public:
  void apply_price(const modules::TradeRecord& trade, double price) override {
    std::lock_guard lock(mutex_);
    applied_.emplace_back(trade.id, price);
  }
  std::vector<std::pair<std::string, double>> applied() const {
    std::lock_guard lock(mutex_);
    return applied_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, double>> applied_;
};

}  // namespace quorvel::testing
