/*
 * Builds a buy engine setup where the strategy and the buyer are scripted while the pool, ledger
 * and balance manager are real objects. A test sets the answers, hands a token to process(), and
 * then reads back which mints were asked about and what the buyer received. Runtime tasks and the
 * test reach both doubles, so their changing state sits behind a mutex and leaves it as copies.
 * SetUp has to finish before handles() is of use, since it fills in the members those handles
 * share.
 */
#include "buy_criteria_fixture.hpp"

#include <chrono>

#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::trading::testing {

using namespace std::chrono_literals;

// Copies the step and the answer under the lock but runs the step after it is released, so a step
// may call answer(), on_ask() or asked() without deadlocking. An answer the step sets counts from
// the next question, as this one is already copied.
runtime::Task<runtime::Result<bool>> ScriptedBuy::should_buy(const records::TokenData& token,
                                                    const database::DatabasePool*) const {
  std::function<void()> step;
  runtime::Result<bool> answer = true;
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(token.mint);
    step = on_ask_;
    answer = answer_;
  }
  if (step) step();
  co_return answer;
}

void ScriptedBuy::answer(runtime::Result<bool> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void ScriptedBuy::on_ask(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  on_ask_ = std::move(step);
}

std::vector<std::string> ScriptedBuy::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

// Records before it waits, so wait_for() sees a buy that is still held, while finished() counts it
// only once the hold is over. The answer is fixed on entry; changing it during a hold affects
// later buys only.
runtime::Task<runtime::Status> RecordingBuyer::execute_buy(BuyInputs inputs) const {
  std::optional<runtime::OneShot<bool>::Receiver> hold;
  runtime::Status answer;
  {
    std::lock_guard lock(mutex_);
    record(inputs);
    // The swap empties hold_, so one hold_next() delays one buy.
    std::swap(hold, hold_);
    answer = answer_;
  }
  if (hold) (void)co_await hold->recv();
  std::lock_guard lock(mutex_);
  ++finished_;
  co_return answer;
}

// The caller must hold mutex_; locking it here again would deadlock.
void RecordingBuyer::record(const BuyInputs& inputs) const {
  Handed handed;
  handed.mint = inputs.token.mint;
  if (inputs.strategy_candles) handed.candles = inputs.strategy_candles->size();
  handed.indicators = inputs.strategy_indicators.has_value();
  // strategy_params is not compared, because handles() makes a new one on every call.
  handed.same_handles = inputs.events == expected_.events && inputs.db_pool == expected_.db_pool &&
                        inputs.trading_config == expected_.trading_config &&
                        inputs.price_bus == expected_.price_bus && inputs.strategy_manager == expected_.strategy_manager;
  handed_.push_back(std::move(handed));
  changed_.notify_all();
}

runtime::OneShot<bool>::Sender RecordingBuyer::hold_next() {
  auto [tx, rx] = runtime::OneShot<bool>::make();
  std::lock_guard lock(mutex_);
  hold_.emplace(std::move(rx));
  return std::move(tx);
}

bool RecordingBuyer::finished(std::size_t count) const {
  std::lock_guard lock(mutex_);
  return finished_ >= count;
}

void RecordingBuyer::answer(runtime::Status answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<RecordingBuyer::Handed> RecordingBuyer::handed() const {
  std::lock_guard lock(mutex_);
  return handed_;
}

bool RecordingBuyer::wait_for(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, 10s, [&] { return handed_.size() >= count; });
}

void BuyCriteriaTest::SetUp() {
  BuyEngineTest::SetUp();
  if (HasFatalFailure()) return;
  config::TradingConfiguration active;
  active.active_strategy = kBuyStrategy;
  ASSERT_TRUE(runtime::block_on(manager_->load_strategies(active)).ok());
  auto scripted = std::make_unique<ScriptedBuy>();
  strategy_ = scripted.get();
  runtime::block_on(manager_->add_strategy(std::move(scripted)));

  set_initial_balance("10");
  auto ledger = runtime::block_on(
      wallet::BalanceService::create(*pool_, wallet::make_app_handle_slot(std::nullopt)));
  ASSERT_TRUE(ledger.ok()) << ledger.error();
  ledger_ = *ledger;
  balances_ = wallet::RealtimeBalanceManager::create({pool_, ledger_});
  wallet::register_realtime_balance_manager(balances_);
  // Tests advance the clock by hand, so the background tasks must be asleep on it first; a test
  // can then wait for kSleepers + 1 to see its own.
  ASSERT_TRUE(clock_.wait_for_sleepers(kSleepers));

  // Taken while buyer_ is still null, so the recorder holds no shared pointer to itself.
  BuyEngineHandles expected = handles();
  buyer_ = std::make_shared<RecordingBuyer>(expected);
}

void BuyCriteriaTest::TearDown() {
  wallet::clear_realtime_balance_manager();
  BuyEngineTest::TearDown();
}

records::TokenData BuyCriteriaTest::candidate() {
  records::TokenData t = token();
  t.last_transaction = kNowMs;
  return t;
}

BuyEngineHandles BuyCriteriaTest::handles() const {
  BuyEngineHandles h;
  h.events = events_;
  h.db_pool = pool_;
  h.trading_config = engine_config_;
  h.price_bus = bus_;
  h.strategy_params = std::make_shared<runtime::AsyncMutex<config::StrategyParameters>>();
  h.strategy_manager = manager_;
  if (buyer_) h.buyer = buyer_;
  return h;
}

runtime::Status BuyCriteriaTest::process(records::TokenData token) {
  ::testing::internal::CaptureStdout();
  const runtime::Status processed = runtime::block_on(GlobalBuyEngine::process_token(std::move(token), handles()));
  printed_ = ::testing::internal::GetCapturedStdout();
  return processed;
}

void BuyCriteriaTest::set_initial_balance(const std::string& sol) {
  sql("INSERT OR REPLACE INTO config (key, value) VALUES ('initial_balance_simulation', '" + sol + "')");
}

void BuyCriteriaTest::store(std::vector<database::RawTransaction> trades) {
  ASSERT_TRUE(runtime::block_on(pool_->batch_insert_raw_transactions(std::move(trades))).ok());
}

// The level must stand before the module name and the needle after it, so a level word inside a
// message does not count. An empty needle counts the module's lines at that level.
std::size_t BuyCriteriaTest::engine_lines(std::string_view level, std::string_view needle) const {
  std::size_t count = 0;
  for (const std::string& line : log_.lines()) {
    const auto target = line.find(" quorvel_v2_lib::strategy::global_buy_engine] ");
    if (target == std::string::npos || line.find(std::string(" ") + std::string(level)) > target) continue;
    count += line.find(needle, target) != std::string::npos;
  }
  return count;
}

}  // namespace quorvel::trading::testing
