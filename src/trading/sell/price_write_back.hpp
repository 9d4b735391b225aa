#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "runtime/mutex.hpp"
#include "runtime/task.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "trading/sell/sale_context.hpp"

namespace quorvel::trading {

// The end of a tick that sold nothing: the trade's price goes to the trading
// cache and the database, and the trade as stored to the front end.
// Failures are logged only.
runtime::Task<void> write_back_price(const SaleContext& sale, const EvaluatedPosition& position);

// A running engine's write-backs, done beside its ticks so that a tick
// without a sale waits on no database answer: the tick hands its position
// over and goes on. One is written at a time; one handed over while another
// is written replaces any still waiting, so that only the latest price is
// written. The store only changes the price of an open or partly sold trade,
// so a write-back that comes after a close changes nothing.
class BackgroundWriteBack : public std::enable_shared_from_this<BackgroundWriteBack> {
 public:
  void hand(SaleContext sale, EvaluatedPosition position);
  // Drops the one waiting and waits for the one being written, so that a
  // sale's writes and events come after it.
  runtime::Task<void> settle();

 private:
  struct Waiting {
    SaleContext sale;
    EvaluatedPosition position;
  };
  static runtime::Task<void> write_all(std::shared_ptr<BackgroundWriteBack> self);

  std::mutex mutex_;
  std::optional<Waiting> waiting_;
  bool writing_ = false;  // a task runs write_all
  runtime::AsyncMutex<std::monostate> in_flight_;  // held while one is written
};

}  // namespace quorvel::trading
