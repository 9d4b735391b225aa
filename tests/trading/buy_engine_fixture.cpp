/*
 * Supplies the doubles and the set-up that let a test run a whole buy: a simulated buy that gives
 * a scripted answer, a sell-engine registry whose lock a test can hold, and the fixture that
 * installs both. SetUp publishes them through free setter functions and TearDown clears them
 * again, so execute_buy reaches them without finding them in its inputs. Both doubles record what
 * they were given under plain mutexes, which lets the test's thread read it while runtime tasks
 * are at work.
 */
#include "buy_engine_fixture.hpp"

#include <chrono>

#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "runtime/runtime.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::testing {

using namespace std::chrono_literals;

runtime::Task<runtime::Result<nlohmann::json>> ScriptedSimulation::execute_simulation_buy(std::string mint, std::string symbol,
                                                                                 std::string name, double amount_sol,
                                                                                 double price) {
  // Nothing is awaited below, so the guard is released on the thread that took it.
  std::lock_guard lock(mutex_);
  calls_.push_back({std::move(mint), std::move(symbol), std::move(name), amount_sol, price});
  co_return answer_;
}

void ScriptedSimulation::answer(runtime::Result<nlohmann::json> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<ScriptedSimulation::Call> ScriptedSimulation::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

runtime::Task<std::optional<SellEngineHandle>> LockedRegistry::register_within(runtime::Clock::duration limit,
                                                                               std::string trade_id,
                                                                               SellEngineHandle handle) {
  // If the lock is not had within the limit, the handle goes back to the caller, who still owns
  // the engine; nullopt means it was stored.
  std::optional<runtime::MutexGuard<Entries>> guard = co_await entries_.lock_for(limit);
  if (!guard) co_return std::optional<SellEngineHandle>(std::move(handle));
  store(**guard, std::move(trade_id), std::move(handle));
  co_return std::nullopt;
}

runtime::Task<void> LockedRegistry::register_sell_engine(std::string trade_id, SellEngineHandle handle) {
  runtime::MutexGuard<Entries> guard = co_await entries_.lock();
  store(*guard, std::move(trade_id), std::move(handle));
}

void LockedRegistry::store(Entries& entries, std::string trade_id, SellEngineHandle handle) {
  // Read before the handle is moved into the map. The id is copied there and moved only into
  // seen_, its last use.
  const bool running = !handle.task.is_finished();
  entries.insert_or_assign(trade_id, std::move(handle));
  std::lock_guard lock(seen_mutex_);
  seen_[std::move(trade_id)] = running;
  seen_changed_.notify_all();
}

// While the returned guard lives, register_within runs into its limit and register_sell_engine
// waits.
runtime::MutexGuard<LockedRegistry::Entries> LockedRegistry::hold() { return runtime::block_on(entries_.lock()); }

std::optional<bool> LockedRegistry::wait_for_running(const std::string& trade_id) const {
  std::unique_lock lock(seen_mutex_);
  // The condition is tested before waiting, so an engine stored earlier is answered at once.
  if (!seen_changed_.wait_for(lock, 10s, [&] { return seen_.contains(trade_id); })) return std::nullopt;
  return seen_.at(trade_id);
}

std::vector<std::string> LockedRegistry::ids() const {
  // Reads seen_ rather than entries_, so it also works while a test holds the registry.
  std::lock_guard lock(seen_mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, running] : seen_) ids.push_back(id);
  return ids;
}

void BuyEngineTest::SetUp() {
  SellEngineTest::SetUp();
  // A fatal assertion in the base set-up only leaves that function, so it has to be asked for
  // here.
  if (HasFatalFailure()) return;
  store_config(three_step_config());
  events::set_event_emitter(events_);
  set_simulation_buy_command(simulation_);
  set_sell_engine_registry(registry_);
  wallet::lock_wallet_keys();
}

void BuyEngineTest::TearDown() {
  set_sell_engine_registry(nullptr);
  set_simulation_buy_command(nullptr);
  events::set_event_emitter(nullptr);
  wallet::lock_wallet_keys();
  SellEngineTest::TearDown();
}

records::TokenData BuyEngineTest::token(const std::string& mint) {
  records::TokenData t;
  t.mint = mint;
  t.symbol = "PEPE";
  t.name = "Pepe";
  t.image = "https://img.example/pepe.png";
  t.current_price = 0.0004;
  t.comprehensive_score = 61.5;
  t.activity_score = 40.0;
  t.macd_signal = "BUY";
  t.zone_category = "HOT";
  return t;
}

config::GlobalTradingConfig BuyEngineTest::three_step_config() {
  config::GlobalTradingConfig config;
  config.buy_amount_sol = 1.0;
  config.max_concurrent_trades = 10;
  config.timeframe_mode = config::TimeframeMode::Live;
  config.take_profit.mode = "partial_steps";
  // The second figures add up to 100: 30 + 30 + 40.
  config.take_profit.steps = {{10.0, 30.0}, {25.0, 30.0}, {50.0, 40.0}};
  return config;
}

BuyInputs BuyEngineTest::inputs(records::TokenData token) const {
  BuyInputs in;
  in.events = events_;
  in.token = std::move(token);
  in.db_pool = pool_;
  in.trading_config = engine_config_;
  in.price_bus = bus_;
  in.strategy_manager = manager_;
  return in;
}

std::pair<runtime::Status, std::string> BuyEngineTest::buy(BuyInputs inputs) {
  ::testing::internal::CaptureStdout();
  // Blocks until the buy has ended, so the captured text holds what it printed up to then.
  const runtime::Status bought = runtime::block_on(execute_buy(std::move(inputs)));
  return {bought, ::testing::internal::GetCapturedStdout()};
}

std::vector<records::TradeRecord> BuyEngineTest::stored_trades() const {
  runtime::Result<database::TradeList> trades = runtime::block_on(pool_->list_trades());
  // The failure is recorded without ending the test, so the empty list returned then cannot pass
  // for an empty table.
  EXPECT_TRUE(trades.ok()) << trades.error();
  return trades.ok() ? std::move(trades).value() : std::vector<records::TradeRecord>{};
}

}  // namespace quorvel::trading::testing
