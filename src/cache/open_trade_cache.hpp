#pragma once

#include "database/pool/follow_up_services.hpp"

namespace quorvel::cache {

// The pool's price refreshes of open trades, kept in the process's trading cache.
class TradingCacheOpenTrades final : public database::OpenTradeCache {
 public:
  void apply_price(const records::TradeRecord& trade, double price) override;
  void retain(const std::vector<std::string>& open_trade_ids) override;
};

}  // namespace quorvel::cache
