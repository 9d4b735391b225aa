#include "trading/sell/individual_sell_engine.hpp"

#include <atomic>
#include <chrono>
#include <random>
#include <utility>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "database/pool/kept_reads.hpp"
#include "log/log.hpp"
#include "runtime/first_of.hpp"
#include "runtime/interval.hpp"
#include "runtime/synced_clock.hpp"
#include "strategy/config_cache.hpp"
#include "strategy/price_bus.hpp"
#include "trading/sell/price_write_back.hpp"
#include "trading/sell/sell_engine_gates.hpp"

namespace quorvel::trading {

namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

constexpr auto kTimerPeriod = std::chrono::seconds(1);
constexpr std::int64_t kHeartbeatLogSeconds = 10;

using StopReceiver = runtime::OneShot<SellEngineStop>::Receiver;

enum class Wake { Stop, Price };

// The next source the loop serves; when both are ready a random one, so
// that neither starves the other. Waits while none is ready.
runtime::Task<Wake> next_wake(StopReceiver& stop, strategy::PriceBus::MintReceiver& prices, std::minstd_rand& chance) {
  for (;;) {
    const bool stopped = stop.ready();
    const bool priced = prices.ready();
    if (stopped && priced) co_return std::bernoulli_distribution(0.5)(chance) ? Wake::Stop : Wake::Price;
    if (stopped) co_return Wake::Stop;
    if (priced) co_return Wake::Price;
    std::vector<runtime::Task<void>> waits;
    waits.push_back(stop.wait_ready());
    waits.push_back(prices.wait_ready());
    co_await runtime::first_of(std::move(waits));
  }
}

// The engine's one-second timer, which only counts. It runs beside the loop,
// so that a price update wakes the loop with no timer to cancel and start
// again; the loop adds what it counted before each update.
runtime::Task<void> count_timer_ticks(std::shared_ptr<std::atomic<std::uint64_t>> ticks) {
  runtime::Interval timer(kTimerPeriod, runtime::MissedTicks::Skip);
  for (;;) {
    co_await timer.tick();
    ticks->fetch_add(1);
  }
}

// The timer's task, stopped whichever way the loop ends.
class TimerTicks {
 public:
  TimerTicks()
      : counted_(std::make_shared<std::atomic<std::uint64_t>>(0)), task_(runtime::spawn(count_timer_ticks(counted_))) {}
  ~TimerTicks() { task_.abort(); }
  TimerTicks(const TimerTicks&) = delete;
  TimerTicks& operator=(const TimerTicks&) = delete;

  // The ticks counted since the last call.
  std::uint64_t take() { return counted_->exchange(0); }
  // Ends the timer before the engine ends, so that no timer outlives it.
  runtime::Task<void> stop() {
    task_.abort();
    (void)co_await task_.join();
  }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> counted_;
  runtime::JoinHandle<void> task_;
};

// The loop's own values beside those the ticks share.
struct LoopClock {
  runtime::Clock::time_point last_heartbeat_log;
  std::int64_t last_strategy_candle_ms = 0;
};

// One update of the trade's mint: the price tick, then the strategy check
// when the configuration says it is due. Errors are logged, never fatal.
runtime::Task<void> on_price_update(const IndividualSellEngine& engine, SellEngineRun& run, LoopClock& clock) {
  const std::string& id = engine.trade_id();
  ++run.update_count;
  const auto now = runtime::Clock::now();
  if (std::chrono::duration_cast<std::chrono::seconds>(now - clock.last_heartbeat_log).count() >=
      kHeartbeatLogSeconds) {
    kLog.info("[SELL-ENGINE] HEARTBEAT - Trade {} processed {} updates", id, run.update_count);
    clock.last_heartbeat_log = now;
  }

  const runtime::Status priced = co_await engine.process_heartbeat(run, false);
  if (!priced.ok()) kLog.warn("[SELL-ENGINE] Risk management check failed for {}: {}", id, priced.error());

  const runtime::Result<config::TradingConfiguration> config = co_await strategy::ConfigCache::get();
  if (!config.ok()) {
    kLog.warn("[SELL-ENGINE] Failed to get config");
    co_return;
  }
  const config::GlobalTradingConfig& global = config->global_config;
  const bool due = strategy_check_due(global.timeframe_mode, global.timeframe_seconds, runtime::synced_now_ms(),
                                      engine.opened_at_ms(), clock.last_strategy_candle_ms);
  if (!due) co_return;
  const runtime::Status checked = co_await engine.process_heartbeat(run, true);
  if (!checked.ok()) kLog.warn("[SELL-ENGINE] Strategy check failed for {}: {}", id, checked.error());
}

// The engine's task: its loop, and a line when the loop could not start.
runtime::Task<void> run_engine(IndividualSellEngine engine, std::shared_ptr<const events::EventEmitter> events) {
  const runtime::Status ran = co_await engine.run(std::move(events));
  if (!ran.ok()) kLog.warn("Sell engine failed for {}: {}", engine.trade_id(), ran.error());
}

// The mint of the trade, read once at the start; none when neither read
// finds the trade. The first read leaves the trade kept for the ticks.
runtime::Task<runtime::Result<std::optional<std::string>>> read_trade_mint(const database::DatabasePool& pool,
                                                                  const std::string& trade_id) {
  runtime::Result<std::optional<records::TradeRecord>> kept = co_await database::read_trade_row(pool, trade_id);
  if (!kept.ok()) co_return runtime::Error{kept.error()};
  if (kept->has_value()) co_return std::optional<std::string>((*kept)->mint);
  runtime::Result<std::optional<records::TradeRecord>> stored = co_await pool.get_trade_by_id(trade_id);
  if (!stored.ok()) co_return runtime::Error{stored.error()};
  if (!stored->has_value()) co_return std::optional<std::string>();
  co_return std::optional<std::string>((*stored)->mint);
}

}  // namespace

IndividualSellEngine::IndividualSellEngine(std::string trade_id, Pool db_pool, Bus price_bus,
                                           Strategies strategy_manager, StopReceiver stop_rx,
                                           std::int64_t opened_at_ms)
    : trade_id_(std::move(trade_id)),
      db_pool_(std::move(db_pool)),
      price_bus_(std::move(price_bus)),
      strategy_manager_(std::move(strategy_manager)),
      stop_rx_(std::move(stop_rx)),
      opened_at_ms_(opened_at_ms) {}

IndividualSellEngine::Parts IndividualSellEngine::from_parts(std::string trade_id, Pool db_pool, Bus price_bus,
                                                             Strategies strategy_manager,
                                                             std::int64_t opened_at_ms) {
  auto [stop_tx, stop_rx] = runtime::OneShot<SellEngineStop>::make();
  return Parts{IndividualSellEngine(std::move(trade_id), std::move(db_pool), std::move(price_bus),
                                    std::move(strategy_manager), std::move(stop_rx), opened_at_ms),
               std::move(stop_tx), std::make_shared<SellEngineState>()};
}

runtime::Task<runtime::Result<SellEngineHandle>> IndividualSellEngine::create(
    std::shared_ptr<const events::EventEmitter> events, std::string trade_id, Pool db_pool, Bus price_bus,
    Strategies strategy_manager) {
  // A failed read is reported as a missing trade.
  const runtime::Result<std::optional<records::TradeRecord>> found = co_await db_pool->get_trade_by_id(trade_id);
  if (!found.ok() || !found->has_value()) {
    kLog.warn("[SELL-ENGINE] 🛑 Trade {} not found - cannot start engine", trade_id);
    co_return runtime::Result<SellEngineHandle>::failure("Trade not found");
  }
  const records::TradeRecord& trade = **found;
  if (trade.status == "closed") {
    kLog.warn("[SELL-ENGINE] 🛑 Refusing to start engine for already closed trade {}", trade_id);
    co_return runtime::Result<SellEngineHandle>::failure("Cannot start engine for closed trade");
  }
  Parts parts = from_parts(std::move(trade_id), std::move(db_pool), std::move(price_bus),
                           std::move(strategy_manager), trade.openDate);
  runtime::JoinHandle<void> task = runtime::spawn(run_engine(std::move(parts.engine), std::move(events)));
  co_return SellEngineHandle{std::move(task), std::move(parts.stop_tx), std::move(parts.state)};
}

runtime::Task<runtime::Status> IndividualSellEngine::run(std::shared_ptr<const events::EventEmitter> events) {
  kLog.info("[SELL-ENGINE] Starting sell engine for trade {}", trade_id_);
  const runtime::Result<std::optional<std::string>> mint = co_await read_trade_mint(*db_pool_, trade_id_);
  if (!mint.ok()) co_return runtime::Status::failure(mint.error());
  if (!mint->has_value()) {
    kLog.warn("[SELL-ENGINE] Trade {} not found in cache or database. Stopping engine.", trade_id_);
    co_return runtime::Status{};
  }
  const std::string& trade_mint = **mint;

  strategy::PriceBus::MintReceiver prices = std::exchange(price_bus_, nullptr)->subscribe(trade_mint);
  TimerTicks timer;
  const auto started = runtime::Clock::now();
  SellEngineRun ticks{std::move(events), 0, started};
  ticks.write_backs = std::make_shared<BackgroundWriteBack>();
  LoopClock clock{started};
  std::minstd_rand chance(std::random_device{}());

  for (;;) {
    const Wake wake = co_await next_wake(stop_rx_, prices, chance);
    if (wake == Wake::Stop) break;
    std::optional<runtime::BroadcastItem<strategy::PriceBus::Message>> item = prices.try_recv();
    if (!item) continue;
    if (const auto* lagged = std::get_if<runtime::Lagged>(&*item)) {
      kLog.warn("[SELL-ENGINE] Lagged behind by {} price updates for trade {}", lagged->missed, trade_id_);
      continue;
    }
    if (std::holds_alternative<runtime::Closed>(*item)) {
      kLog.debug("[SELL-ENGINE] Price update channel closed for trade {}", trade_id_);
      break;
    }
    ticks.update_count += timer.take();
    co_await on_price_update(*this, ticks, clock);
  }
  co_await timer.stop();
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
