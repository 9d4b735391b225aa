#pragma once

#include <string>
#include <utility>

#include "database/pool/follow_up_services.hpp"
#include "trading/sell/individual_sell_engine.hpp"

namespace quorvel::trading {

// The pool's close notifier: the sell engine's trade-closed message.
class SellEngineCloseNotifier final : public database::CloseNotifier {
 public:
  runtime::Task<runtime::Status> send_close_notification(const database::DatabasePool& pool, std::string trade_id) override {
    return IndividualSellEngine::send_close_notification(pool, std::move(trade_id));
  }
};

}  // namespace quorvel::trading
