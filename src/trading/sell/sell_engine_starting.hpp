#pragma once

#include <optional>
#include <string>

namespace quorvel::trading {

// Marks a trade whose buy is storing it and starting its sell engine, from
// before its row is written until the engine is registered. A restore of
// missing engines skips marked trades: the buy's own engine may be waiting
// for the trading system's lock to register, and a second engine on the
// position could sell it twice. Marks of one id add up, so a deferred
// registration can take its own before the buy lets go of the first.
class SellEngineStarting {
 public:
  explicit SellEngineStarting(std::string trade_id);
  ~SellEngineStarting();
  SellEngineStarting(SellEngineStarting&& other) noexcept;
  SellEngineStarting(const SellEngineStarting&) = delete;
  SellEngineStarting& operator=(const SellEngineStarting&) = delete;
  SellEngineStarting& operator=(SellEngineStarting&&) = delete;

 private:
  std::optional<std::string> trade_id_;  // none once moved from
};

bool sell_engine_starting(const std::string& trade_id);

}  // namespace quorvel::trading
