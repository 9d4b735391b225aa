/*
 * Runs the life of the trading agent: start settles leftover swaps, starts buying, restores sell
 * engines for open trades and feeds token updates to the price bus. The engines share the pool,
 * the price bus and the strategy manager, while the registry map keeps one handle per trade id.
 * Periodic cleanup drops ended engines and restores missing ones through the same routine that
 * start uses. Setting stopped_ is final, and the methods that start or register engines check it
 * first. The members rely on the caller's lock on the system, which stays held across their
 * awaits.
 */
#include "trading/trading_system.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "events/events_app_emitter.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "trading/buy/open_trade_bridge.hpp"
#include "trading/buy/unsettled_swaps.hpp"
#include "trading/sell/orphan_tracker.hpp"
#include "trading/sell/sell_engine_starting.hpp"

namespace quorvel::trading {

// Allocated and never deleted, so no static destructor releases the system at process exit.
utils::OnceCell<SharedTradingSystem>& TRADING_SYSTEM = *new utils::OnceCell<SharedTradingSystem>();

namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::trading_system"};

using nlohmann::json;

constexpr const char* kTokenUpdateEvent = "individual-token-update";
constexpr auto kReloadLockLimit = std::chrono::milliseconds(100);

// Shared by the system lock and the configuration lock, so the message alone does not tell which
// of them timed out.
runtime::Status reload_lock_missed() {
  kLog.warn("DEADLOCK PREVENTED: reload_configuration lock timeout");
  return runtime::Status::failure("Configuration reload failed - lock timeout");
}

// The payload's own stamp when it carries an integer one.
std::int64_t update_timestamp(const json& payload) {
  const auto stamp = payload.find("timestamp");
  // A fractional or text stamp, such as 1.5 or "1700", counts as missing and the synced clock is
  // used.
  if (stamp != payload.end() && stamp->is_number_integer()) return stamp->get<std::int64_t>();
  return runtime::synced_now_ms();
}

std::string update_source(const json& payload) {
  const auto source = payload.find("source");
  if (source != payload.end() && source->is_string()) return source->get<std::string>();
  return kTokenUpdateEvent;
}

}  // namespace

TradingSystem::TradingSystem(std::shared_ptr<const database::DatabasePool> db_pool,
                             std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> config,
                             SellEngineStarter start_sell_engine)
    : db_pool_(std::move(db_pool)),
      config_(std::move(config)),
      strategy_manager_(std::make_shared<strategy::StrategyManager>(db_pool_)),
      price_bus_(std::make_shared<strategy::PriceBus>()),
      start_sell_engine_(std::move(start_sell_engine)) {}

// After stop() these optionals are empty and nothing is done twice. Without it, the tasks and the
// listener still have to be ended here, because they live outside this object.
TradingSystem::~TradingSystem() {
  if (cache_bridge_) cache_bridge_->abort();
  if (settling_) settling_->abort();
  if (listener_) listener_->app.unlisten(listener_->id);
}

runtime::Task<runtime::Status> TradingSystem::start(shell::AppHandle app) {
  if (stopped_) co_return runtime::Status::failure("Trading system stopped");
  // From here on the null checks on events_ let the restore and cleanup passes start engines, even
  // if a later step of start fails.
  events_ = std::make_shared<const events::AppHandleEmitter>(app);
  // A repeated start replaces the bridge, so two loops do not run side by side.
  if (cache_bridge_) cache_bridge_->abort();
  cache_bridge_ = runtime::spawn(open_trade_bridge_loop(db_pool_));

  co_await settle_unsettled_swaps();
  // Open positions keep their stop loss and take profit even when buying
  // cannot start.
  const runtime::Status buying = co_await start_buying(app);
  // The status is held back until the listener is in place; if buying failed as well, the buying
  // error is the one returned.
  const runtime::Status restored = co_await restore_sell_engines(Restore::Now);
  listen_to_token_updates(app);
  if (!buying.ok()) {
    kLog.warn("⚠️ [TRADING-SYSTEM] Buying is off ({}) - sell engines of open trades run", buying.error());
    co_return buying;
  }
  if (!restored.ok()) co_return restored;
  kLog.info("✅ [TRADING-SYSTEM] Trading system started");
  co_return runtime::Status{};
}

// Before any buy, so that a mint whose swap landed unnoticed is not bought
// again; then in the background for the swaps still unknown.
runtime::Task<void> TradingSystem::settle_unsettled_swaps() {
  BuyInputs context;
  context.events = events_;
  context.db_pool = db_pool_;
  context.trading_config = config_;
  context.price_bus = price_bus_;
  context.strategy_manager = strategy_manager_;
  auto settler = std::make_shared<SwapSettler>(std::move(context));
  co_await settler->settle_at_start_up();
  // The earlier background task is ended only after the start-up pass, just before its replacement
  // is spawned.
  if (settling_) settling_->abort();
  // The settler is passed as a parameter, which the coroutine frame keeps. A lambda capture would
  // die with the temporary lambda while the task still runs.
  settling_ = runtime::spawn([](std::shared_ptr<SwapSettler> kept) -> runtime::Task<void> {
    co_await kept->run();
  }(std::move(settler)));
}

runtime::Task<runtime::Status> TradingSystem::start_buying(const shell::AppHandle& app) {
  config::TradingConfiguration config;
  {
    // The configuration is copied and its lock released at the end of this block, so loading
    // strategies and starting the engine do not hold it.
    runtime::MutexGuard<config::TradingConfiguration> current = co_await config_->lock();
    config = *current;
  }
  const runtime::Status loaded = co_await strategy_manager_->load_strategies(config);
  if (!loaded.ok()) co_return loaded;

  // Built and started as a local: if the start fails, the engine already in buy_engine_ stays in
  // place.
  GlobalBuyEngine engine(db_pool_, config_, price_bus_, strategy_manager_);
  const runtime::Status started = co_await engine.start(app);
  if (!started.ok()) co_return started;
  // The engine kept before goes with its stop sender, which ends its worker.
  buy_engine_ = std::move(engine);
  co_return runtime::Status{};
}

// Walks the open trades and starts an engine where none runs or is starting. Now acts at once;
// WhenUnwatchedTwice acts only on trades that unwatched_ already lists. If the trade list cannot
// be loaded, unwatched_ stays as it was.
runtime::Task<runtime::Status> TradingSystem::restore_sell_engines(Restore when) {
  const runtime::Result<database::TradeList> open = co_await db_pool_->get_open_trades();
  if (!open.ok()) {
    kLog.error("❌ [TRADING-SYSTEM] Failed to load open trades, no sell engine restored: {}", open.error());
    co_return runtime::Status::failure("Failed to load open trades: " + open.error());
  }
  std::set<std::string> unwatched;
  for (const records::TradeRecord& trade : *open) {
    // A second engine on the trade could sell it twice.
    if (has_running_sell_engine(trade.id)) {
      if (when == Restore::Now) kLog.info("🔄 [TRADING-SYSTEM] Trade {} already has a sell engine", trade.id);
      continue;
    }
    // Its buy's engine may be waiting for our lock to register.
    if (sell_engine_starting(trade.id)) continue;
    // Example: a trade first seen without an engine is only noted in pass one; pass two finds it
    // in unwatched_ and starts an engine. If an engine turned up in between, the check above skips
    // the trade and its note lapses.
    if (when == Restore::WhenUnwatchedTwice && !unwatched_.contains(trade.id)) {
      unwatched.insert(trade.id);
      continue;
    }
    runtime::Result<SellEngineHandle> engine =
        co_await start_sell_engine_(events_, trade.id, db_pool_, price_bus_, strategy_manager_);
    if (!engine.ok()) {
      kLog.warn("⚠️ [TRADING-SYSTEM] No sell engine for trade {}: {}", trade.id, engine.error());
      // Noting the failed trade lets the next cleanup pass try again at once instead of waiting
      // one more pass.
      unwatched.insert(trade.id);
      continue;
    }
    (void)trading::orphan_tracker_block_on(engine->task);
    (void)register_sell_engine(trade.id, std::move(engine).value());
    kLog.info("🔄 [TRADING-SYSTEM] Restored sell engine for open trade {}", trade.id);
  }
  // A pass at once adds its misses to the cleanup's count without resetting it.
  if (when == Restore::WhenUnwatchedTwice) {
    // Replacing the set drops trades that gained an engine or are no longer open, so only misses
    // in consecutive passes count.
    unwatched_ = std::move(unwatched);
  } else {
    unwatched_.merge(unwatched);
  }
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> TradingSystem::restore_missing_sell_engines() {
  if (stopped_ || !events_) co_return runtime::Status{};
  co_return co_await restore_sell_engines(Restore::Now);
}

// A finished engine still in the map counts as not running; registering a new one then overwrites
// its entry.
bool TradingSystem::has_running_sell_engine(const std::string& trade_id) const {
  const auto entry = sell_engines_.find(trade_id);
  return entry != sell_engines_.end() && !entry->second.task.is_finished();
}

void TradingSystem::listen_to_token_updates(const shell::AppHandle& app) {
  if (listener_) return;
  std::shared_ptr<strategy::PriceBus> bus = price_bus_;
  // The callback captures the bus and not `this`, so it needs neither the system nor its lock.
  // Spawning keeps the cache lookup out of the event callback.
  auto on_update = [bus](const std::string& payload) { runtime::spawn(on_individual_token_update(bus, payload)); };
  const shell::ListenerId id = app.listen(kTokenUpdateEvent, std::move(on_update));
  listener_ = Listener{app, id};
}

void TradingSystem::stop() {
  // events_ stays set after a stop, so this flag is what keeps later passes from starting engines.
  stopped_ = true;
  unwatched_.clear();
  buy_engine_.reset();
  // The stop messages must go out before clear(), which drops the senders. Send results are
  // ignored, as an engine may already have ended.
  for (auto& [trade_id, engine] : sell_engines_) (void)engine.stop_tx.send(SellEngineStop{});
  sell_engines_.clear();
  if (cache_bridge_) cache_bridge_->abort();
  cache_bridge_.reset();
  if (settling_) settling_->abort();
  settling_.reset();
  if (listener_) listener_->app.unlisten(listener_->id);
  listener_.reset();
  kLog.info("🛑 [TRADING-SYSTEM] Trading stopped: buy engine and sell engines ended");
}

runtime::Status TradingSystem::register_sell_engine(std::string trade_id, SellEngineHandle handle) {
  if (stopped_) {
    (void)handle.stop_tx.send(SellEngineStop{});
    return runtime::Status::failure("Trading system stopped");
  }
  sell_engines_.insert_or_assign(std::move(trade_id), std::move(handle));
  return {};
}

// Works in two stages: first it walks the kept engines, then it looks for open trades lacking one.
// An engine told to stop keeps its entry until a later pass sees its task finished; a closed trade
// thus takes at least two passes to leave the map.
runtime::Task<runtime::Status> TradingSystem::cleanup_finished_sell_engines() {
  // Entries change only under the caller's lock, so the walk survives its awaits.
  for (auto entry = sell_engines_.begin(); entry != sell_engines_.end();) {
    // A reference to the map's key, valid only until the erase below, which is why the log line
    // comes before it.
    const std::string& trade_id = entry->first;
    if (entry->second.task.is_finished()) {
      kLog.info("🧹 Cleaned up finished sell engine for trade {}", trade_id);
      entry = sell_engines_.erase(entry);
      continue;
    }
    const runtime::Result<std::optional<records::TradeRecord>> trade = co_await db_pool_->get_trade_by_id(trade_id);
    if (!trade.ok()) {
      kLog.warn("⚠️ Error cleaning up sell engine for trade {}: {}", trade_id, trade.error());
    } else if (!trade->has_value()) {
      kLog.info("🛑 [CLEANUP] Found engine for deleted trade {} - will stop it", trade_id);
      (void)entry->second.stop_tx.send(SellEngineStop{});
    } else if ((*trade)->status == "closed") {
      kLog.info("🛑 [CLEANUP] Found engine for closed trade {} - will stop it", trade_id);
      (void)entry->second.stop_tx.send(SellEngineStop{});
    }
    ++entry;
  }
  if (stopped_ || !events_) co_return runtime::Status{};
  co_return co_await restore_sell_engines(Restore::WhenUnwatchedTwice);
}

runtime::Task<runtime::Status> TradingSystem::reload_configuration() {
  // The database, not the built-in set: the caller has just stored the
  // strategy it wants active there.
  runtime::Result<config::TradingConfiguration> stored = co_await db_pool_->load_trading_configuration();
  // The same copy goes to the shared configuration and to the strategy manager, so both get
  // identical values even if the shared one changes in between.
  const config::TradingConfiguration loaded = stored.ok() ? std::move(stored).value() : config::default_strategy_configs();
  {
    // The guard ends with this block, before the strategies and the buy engine are reloaded.
    std::optional<runtime::MutexGuard<config::TradingConfiguration>> held = co_await config_->lock_for(kReloadLockLimit);
    if (!held) co_return reload_lock_missed();
    **held = loaded;
  }
  const runtime::Status strategies = co_await strategy_manager_->load_strategies(loaded);
  if (!strategies.ok()) {
    kLog.error("❌ Failed to reinitialize strategy manager: {}", strategies.error());
    co_return strategies;
  }
  kLog.info("✅ Strategy manager reinitialized");
  // Having no buy engine is a success: a later start copies the configuration just stored in
  // config_.
  if (!buy_engine_) co_return runtime::Status{};
  co_return co_await buy_engine_->reload_config();
}

// Two limits apply in turn, 100 ms for the system and 100 ms for the configuration, so lock waits
// here can add up to about 200 ms. The system lock is held for the whole reload.
runtime::Task<runtime::Status> reload_trading_configuration(const SharedTradingSystem& system) {
  std::optional<runtime::MutexGuard<TradingSystem>> held = co_await system->lock_for(kReloadLockLimit);
  if (!held) co_return reload_lock_missed();
  co_return co_await (*held)->reload_configuration();
}

// Both arguments are taken by value because the spawned task outlives the callback that made it.
runtime::Task<void> TradingSystem::on_individual_token_update(std::shared_ptr<strategy::PriceBus> bus,
                                                              std::string payload) {
  // With exceptions turned off, malformed text gives a discarded value, which the object check
  // below rejects.
  const json parsed = json::parse(payload, nullptr, false);
  if (!parsed.is_object()) co_return;
  const auto mint = parsed.find("mint");
  if (mint == parsed.end() || !mint->is_string()) co_return;
  std::optional<records::TokenData> token = co_await cache::get_cached_token(mint->get<std::string>());
  if (!token) co_return;
  bus->send(strategy::PriceUpdate{mint->get<std::string>(), update_source(parsed), update_timestamp(parsed), std::move(*token)});
}

}  // namespace quorvel::trading
