/*
 * Gives each test a sell engine over a fresh database file, a strategy whose answers the test
 * scripts, and a clock moved by hand. SetUp() publishes the pool and the recording trade cache
 * process-wide, and TearDown() withdraws them and empties the caches. A test usually inserts a
 * trade, caches a price, sets the strategy's answer and runs a tick, then looks at the questions
 * the strategy was asked, the events or the log. The strategy is called from runtime tasks while
 * the test thread scripts it, so its state sits behind a mutex.
 */
#include "sell_engine_fixture.hpp"

#include <chrono>
#include <thread>

#include <SQLiteCpp/Database.h>

#include "cache/token_cache.hpp"
#include "cache/trade_monitor_cache.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/synced_clock.hpp"
#include "support/db_files.hpp"
#include "support/eventually.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::trading::testing {

using namespace std::chrono_literals;

runtime::Task<runtime::Result<bool>> ScriptedExit::should_buy(const records::TokenData&, const database::DatabasePool*) const {
  co_return false;
}

runtime::Task<runtime::Result<strategy::SellSignal>> ScriptedExit::should_sell(const records::TokenData&,
                                                            const strategy::PositionState& position) const {
  std::optional<runtime::OneShot<bool>::Receiver> hold;
  runtime::Result<strategy::SellSignal> answer = strategy::SellSignal{};
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(position);
    // The swap empties hold_, so one hold_next() holds one question. The answer is copied in the
    // same locked block: calling answer() while a question is held changes the next question's
    // answer, not this one's.
    std::swap(hold, hold_);
    answer = answer_;
    changed_.notify_all();
  }
  // Awaited outside the lock, so answer(), asked() and wait_for_asks() keep working while the
  // question is held.
  if (hold) (void)co_await hold->recv();
  co_return answer;
}

void ScriptedExit::answer(runtime::Result<strategy::SellSignal> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

runtime::OneShot<bool>::Sender ScriptedExit::hold_next() {
  auto [tx, rx] = runtime::OneShot<bool>::make();
  std::lock_guard lock(mutex_);
  // A second call before any question arrives replaces the first receiver, leaving the earlier
  // sender with nothing to release.
  hold_.emplace(std::move(rx));
  return std::move(tx);
}

std::vector<strategy::PositionState> ScriptedExit::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

bool ScriptedExit::wait_for_asks(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // `count` is the total since the strategy was made, not the number of new questions. On a
  // time-out the result is false.
  return changed_.wait_for(lock, 10s, [&] { return asked_.size() >= count; });
}

void SellEngineTest::SetUp() {
  path_ = database::testing::fresh_db_path();
  runtime::Result<database::DatabasePool> created = database::DatabasePool::create(path_);
  ASSERT_TRUE(created.ok()) << created.error();
  pool_ = std::make_shared<const database::DatabasePool>(*created);
  database::set_database_pool(*created);
  // The pool's health monitor, parked in its 30 s wait.
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers));
  database::set_open_trade_cache(trade_cache_);
  runtime::block_on(cache::clear_token_cache());
  cache::trade_monitor_cache().clear();

  config::TradingConfiguration active;
  active.active_strategy = kExitStrategy;
  ASSERT_TRUE(runtime::block_on(manager_->load_strategies(active)).ok());
  auto scripted = std::make_unique<ScriptedExit>();
  // The pointer is taken before the move, which leaves `scripted` null. It is valid only as long
  // as the manager keeps the strategy.
  exit_ = scripted.get();
  runtime::block_on(manager_->add_strategy(std::move(scripted)));
  // Live mode, so that the loop's strategy check needs no synchronised time.
  config::GlobalTradingConfig config;
  config.timeframe_mode = config::TimeframeMode::Live;
  store_config(config);
}

void SellEngineTest::TearDown() {
  database::clear_database_pool();
  database::set_open_trade_cache(nullptr);
  runtime::block_on(cache::clear_token_cache());
  cache::trade_monitor_cache().clear();
  // Clears any offset from set_synced_now(), which would otherwise shift the time in later tests.
  runtime::CLOCK_OFFSET_MS.store(0);
}

void SellEngineTest::insert_trade(const std::string& id, double buy_price, const quorvel::testing::Columns& columns) {
  quorvel::testing::Columns all{{"mint", std::string("'") + kMint + "'"},
                                {"buy_price", utils::plain_number(buy_price)},
                                {"auto", "1"}};
  for (const auto& [name, literal] : columns) all[name] = literal;
  sql(quorvel::testing::insert_trade_sql(id, all));
}

void SellEngineTest::sql(const std::string& statements) {
  // Opens its own connection beside the pool's. The 5 s busy timeout lets it wait out a lock held
  // by the pool instead of failing at once.
  SQLite::Database db(path_, SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  db.exec(statements);
}

void SellEngineTest::cache_price(double price) {
  records::TokenData token;
  token.mint = kMint;
  token.current_price = price;
  runtime::block_on(cache::insert_cached_token(kMint, token));
}

void SellEngineTest::store_config(const config::GlobalTradingConfig& config, nlohmann::json custom_params) {
  ASSERT_TRUE(runtime::block_on(pool_->save_global_trading_config(config)).ok());
  ASSERT_TRUE(runtime::block_on(pool_->set_active_strategy(kExitStrategy)).ok());
  const config::StrategyParameters parameters{60.0, std::move(custom_params)};
  ASSERT_TRUE(runtime::block_on(pool_->save_strategy_config(kExitStrategy, parameters)).ok());
}

void SellEngineTest::set_synced_now(std::int64_t ms) {
  // The offset is zeroed first so that the next line reads the unshifted time. With that at 5000
  // and `ms` at 8000 the offset becomes 3000; without the reset, a second identical call would
  // read 8000 and store 0.
  runtime::CLOCK_OFFSET_MS.store(0);
  runtime::CLOCK_OFFSET_MS.store(ms - runtime::synced_now_ms());
}

IndividualSellEngine SellEngineTest::engine(const std::string& trade_id, std::int64_t opened_at_ms) {
  return std::move(IndividualSellEngine::from_parts(trade_id, pool_, bus_, manager_, opened_at_ms).engine);
}

runtime::Result<TickOutcome> SellEngineTest::tick(const IndividualSellEngine& engine, bool strategy_check,
                                         std::uint64_t update_count) {
  SellEngineRun run{events_, update_count, runtime::Clock::now() - 10s};
  // The test thread blocks here until the tick ends and cannot move the clock meanwhile, so this
  // suits ticks that do not wait on it.
  return runtime::block_on(engine.evaluate_heartbeat(run, strategy_check));
}

bool SellEngineTest::wait_for_lines(std::string_view needle, std::size_t count) const {
  return quorvel::testing::eventually([&] { return log_.count(needle) >= count; });
}

void SellEngineTest::publish(const std::string& mint) {
  records::TokenData token;
  // Only the mint is filled in; the price keeps the record's default.
  token.mint = mint;
  bus_->send(strategy::PriceUpdate{mint, "test", 0, token});
}

}  // namespace quorvel::trading::testing
