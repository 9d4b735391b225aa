#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "config/trading_configuration.hpp"
#include "events/event_emitter.hpp"
#include "records/trade_record.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task.hpp"
#include "trading/sell/take_profit_steps.hpp"
#include "trading/sell/unrecorded_sales.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::strategy {
class PriceBus;
class StrategyManager;
}

namespace quorvel::trading {

class BackgroundWriteBack;

// What the trading system shares with a running engine beside its stop
// signal; it holds nothing yet.
struct SellEngineState {};

// Sending it, or dropping its sender, ends the engine.
struct SellEngineStop {};
using SellEngineStopSender = runtime::OneShot<SellEngineStop>::Sender;

// What the owner of a started engine keeps in its registry.
struct SellEngineHandle {
  runtime::JoinHandle<void> task;
  SellEngineStopSender stop_tx;
  std::shared_ptr<SellEngineState> state;
};

// A real sale whose close is not written yet, kept by the engine beside its
// copy on the trade, which a failed store may lack.
struct KeptSale {
  nlohmann::json result;
  std::string reason;
  double price = 0.0;  // the price the sale was sized at
  std::optional<UnrecordedSale> mark;
};

// The working values of an engine's task, handed to each of its ticks.
struct SellEngineRun {
  std::shared_ptr<const events::EventEmitter> events;  // the front end, for the ticks' events
  std::uint64_t update_count = 0;                       // matching price updates and timer ticks
  runtime::Clock::time_point started_at;
  double last_logged_profit_pct = std::numeric_limits<double>::quiet_NaN();
  std::optional<KeptSale> unsettled_sale;
  std::optional<KeptStep> unsettled_step;
  // Where a tick without a sale leaves its write-back; none: the tick writes it.
  std::shared_ptr<BackgroundWriteBack> write_backs;
};

// An open position as one tick evaluated it.
struct EvaluatedPosition {
  records::TradeRecord trade;  // as read at the start of the tick
  double current_price = 0.0;
  double current_profit_pct = 0.0;
  double peak_profit_pct = 0.0;
  double stop_loss_threshold_pct = 0.0;
  config::TradingConfiguration config;
};

// The sale of the whole position that a tick decided on.
struct SaleOrder {
  EvaluatedPosition position;
  std::string reason;
};

// The forced stop loss a tick decided on.
struct StopLossOrder {
  EvaluatedPosition position;
  std::string reason;
};

// A real sale that went through but has not closed its trade yet: the
// trade as read, the sale's stored result, and the price its close is
// estimated at should the result not tell what was executed.
struct StoredSale {
  records::TradeRecord trade;
  nlohmann::json result;
  double estimate_price = 0.0;
};

// How a tick's evaluation ended: before an evaluation (closed or missing
// trade, no price, auto-sell forbidden, a step's sale settled or the trade
// closed by a step), holding the position, selling it, stopping the loss,
// or with a sale to settle.
struct TickSkipped {};
using TickOutcome = std::variant<TickSkipped, EvaluatedPosition, SaleOrder, StopLossOrder, StoredSale>;

// The sell engine of one open trade: a task that follows the price updates
// of the trade's mint, evaluates the trade on each of them and decides when
// to get out.
class IndividualSellEngine {
 public:
  using Pool = std::shared_ptr<const database::DatabasePool>;
  using Bus = std::shared_ptr<const strategy::PriceBus>;
  using Strategies = std::shared_ptr<const strategy::StrategyManager>;

  struct Parts;

  // An engine for `trade_id`, not started, with a new stop channel whose
  // sender comes back beside it, and the state cell shared with the owner.
  static Parts from_parts(std::string trade_id, Pool db_pool, Bus price_bus, Strategies strategy_manager,
                          std::int64_t opened_at_ms);

  // Starts the engine of an open (or partly sold) trade as a task of its own.
  // Fails with "Trade not found" or "Cannot start engine for closed trade".
  static runtime::Task<runtime::Result<SellEngineHandle>> create(std::shared_ptr<const events::EventEmitter> events,
                                                        std::string trade_id, Pool db_pool, Bus price_bus,
                                                        Strategies strategy_manager);

  // The engine's loop, until the stop signal or the closing of the price
  // bus. Fails only when the trade cannot be read at the start.
  runtime::Task<runtime::Status> run(std::shared_ptr<const events::EventEmitter> events);

  // One tick: the evaluation, then the sale it decided on (or the settling
  // of a stored one), else the price written back.
  runtime::Task<runtime::Status> process_heartbeat(SellEngineRun& run, bool strategy_check) const;

  // One evaluation of the trade at the cached price; with `strategy_check`
  // the active strategy is also asked for an exit.
  runtime::Task<runtime::Result<TickOutcome>> evaluate_heartbeat(SellEngineRun& run, bool strategy_check) const;

  // The trade-closed message of the trade as the pool now holds it, with the
  // statistics of its mode. A trade whose status is not exactly "closed"
  // sends nothing and succeeds. Callers only log an error.
  static runtime::Task<runtime::Status> send_close_notification(const database::DatabasePool& db_pool, std::string trade_id);

  const std::string& trade_id() const { return trade_id_; }
  std::int64_t opened_at_ms() const { return opened_at_ms_; }

 private:
  IndividualSellEngine(std::string trade_id, Pool db_pool, Bus price_bus, Strategies strategy_manager,
                       runtime::OneShot<SellEngineStop>::Receiver stop_rx, std::int64_t opened_at_ms);

  std::string trade_id_;
  Pool db_pool_;
  Bus price_bus_;  // given up once the task has its receiver, so that the bus can close
  Strategies strategy_manager_;
  runtime::OneShot<SellEngineStop>::Receiver stop_rx_;
  std::int64_t opened_at_ms_ = 0;
};

struct IndividualSellEngine::Parts {
  IndividualSellEngine engine;
  SellEngineStopSender stop_tx;
  std::shared_ptr<SellEngineState> state;
};

}  // namespace quorvel::trading
