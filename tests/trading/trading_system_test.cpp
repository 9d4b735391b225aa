#include "trading/trading_system.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "buy_engine_fixture.hpp"
#include "cache/token_cache.hpp"
#include "runtime/spawn.hpp"
#include "support/db_files.hpp"
#include "support/eventually.hpp"
#include "support/served_app.hpp"
#include "support/stand_in_sell_engine.hpp"
#include "trading/buy/open_trade_bridge.hpp"
#include "trading/sell/sell_engine_registry.hpp"
#include "trading/sell/sell_engine_starting.hpp"
#include "trading/trading_system_registry.hpp"

namespace quorvel::trading::testing {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::eventually;
using quorvel::testing::stand_in_sell_engine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kOtherMint = "OtherMint111111111111111111111111111111111";

// False if the task is still running when eventually gives up. Tests copy the JoinHandle out of an
// engine before moving the engine into the system, and the copy still reports on the same task.
bool ends(const runtime::JoinHandle<void>& task) {
  return eventually([&] { return task.is_finished(); });
}

// The sell engines' fixture with a served application and a trading system
// over the fixture's pool, on the built-in configuration.
class TradingSystemTest : public SellEngineTest {
 protected:
  void SetUp() override {
    SellEngineTest::SetUp();
    // Built after the base set-up because it takes the pool, and left unstarted so that a test can
    // first insert trades or put another system in its place.
    system_ = make_system(IndividualSellEngine::create);
  }
  void TearDown() override {
    // The registry is global and may hold a system of this test, so it is cleared before the base
    // fixture goes down; otherwise a later test could register engines into this one.
    set_sell_engine_registry(nullptr);
    SellEngineTest::TearDown();
  }

  // Each system built here shares pool_ and config_, so one that replaces system_ midway sees the
  // same trades and the same configuration.
  SharedTradingSystem make_system(SellEngineStarter starter) const {
    return std::make_shared<runtime::AsyncMutex<TradingSystem>>(pool_, config_, std::move(starter));
  }
  // Blocks until the lock is free. As a temporary, the guard lasts to the end of the full
  // expression, so an operation run through held() inside block_on keeps the lock until it
  // completes. A test that already keeps a guard must work through that one, since a second call
  // would wait for itself.
  runtime::MutexGuard<TradingSystem> held() const { return runtime::block_on(system_->lock()); }
  runtime::Status start() const { return runtime::block_on(held()->start(served_.app->handle())); }
  // Ids come in the key order of the engine map, not in the order of registration, so expected
  // lists are alphabetical: "t-later" stands before "t-open" even where t-open got its engine
  // first.
  std::vector<std::string> registered() const {
    std::vector<std::string> ids;
    for (const auto& [id, engine] : held()->sell_engines()) ids.push_back(id);
    return ids;
  }
  // The mint of the next price update on the bus, waited for.
  static std::optional<std::string> next_mint(strategy::PriceBus::Receiver& prices) {
    std::optional<std::string> mint;
    (void)eventually([&] {
      // An empty result means nothing has arrived yet, and the poll goes on. If it gives up, the
      // mint stays empty and compares unequal to the expected one, so the calling test fails
      // without reading a missing value.
      std::optional<runtime::BroadcastItem<strategy::PriceBus::Message>> item = prices.try_recv();
      if (item) mint = std::get<strategy::PriceBus::Message>(*item)->mint;
      return item.has_value();
    });
    return mint;
  }
  // The real engine starter, counting the trades it was asked for.
  SellEngineStarter counting_starter() {
    return [this](std::shared_ptr<const events::EventEmitter> events, std::string trade_id,
                  IndividualSellEngine::Pool pool, IndividualSellEngine::Bus bus,
                  IndividualSellEngine::Strategies strategies) {
      // Noted before the engine is created, so a trade whose creation fails counts as asked for
      // too, and before trade_id is moved from in the next statement.
      asked_.push_back(trade_id);
      return IndividualSellEngine::create(std::move(events), std::move(trade_id), std::move(pool), std::move(bus),
                                          std::move(strategies));
    };
  }
  // Waits for the insert to finish. An update event for a mint that is not cached publishes
  // nothing, so this has to come before the event is emitted.
  void cache_token(const std::string& mint, double price) const {
    records::TokenData token;
    token.mint = mint;
    token.current_price = price;
    runtime::block_on(cache::insert_cached_token(mint, token));
  }

  // Shared with the system under test: a test changes parameters here before a start and reads
  // here what a reload wrote, each time through the lock.
  std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> config_ =
      std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>(config::default_strategy_configs());
  // Its handle is passed to start(), and events emitted on that handle reach the started system's
  // token listener.
  quorvel::testing::ServedApp served_{shell::Builder()};
  SharedTradingSystem system_;
  std::vector<std::string> asked_;  // by counting_starter, under the system's lock
};

TEST_F(TradingSystemTest, AStartRunsTheBuyEngineAndAnEngineForEachOpenOrPartialTrade) {
  insert_trade("t-open", 0.001);
  insert_trade("t-partial", 0.001, {{"status", "'partial'"}});
  insert_trade("t-closed", 0.001, {{"status", "'closed'"}});
  EXPECT_FALSE(held()->buy_engine());

  ASSERT_TRUE(start().ok());
  EXPECT_THAT(registered(), ElementsAre("t-open", "t-partial"));
  // The text stops at the shared prefix "t-", so it matches the lines of both t-open and
  // t-partial, one each.
  EXPECT_EQ(log_.count("Restored sell engine for open trade t-"), 2u);
  const std::shared_ptr<strategy::StrategyManager> manager = held()->strategy_manager();
  EXPECT_EQ(runtime::block_on(manager->active_strategy()), "bollinger");
  EXPECT_EQ(runtime::block_on(manager->strategy_names()).size(), 6u);
  ASSERT_TRUE(held()->buy_engine());
  // Copied now because the second start below replaces the buy engine, after which the old worker
  // could no longer be reached through the system.
  const runtime::JoinHandle<void> first_worker = *held()->buy_engine()->worker_handle;
  // The buy worker and each sell engine listen to the bus.
  EXPECT_TRUE(eventually([&] { return held()->price_bus()->receiver_count() == 3; }));
  // The open-trade cache follows the stored open trades from the start.
  EXPECT_TRUE(eventually([&] { return !trade_cache_->retained().empty(); }));
  EXPECT_THAT(trade_cache_->retained().front(), ::testing::UnorderedElementsAre("t-open", "t-partial"));

  // A second start replaces the buy engine, whose old worker then ends,
  // keeps the running engine of each open trade and adds no second listener.
  const std::shared_ptr<SellEngineState> first_engine = held()->sell_engines().at("t-open").state;
  ASSERT_TRUE(start().ok());
  EXPECT_TRUE(ends(first_worker));
  // Compares pointers, so an equal but newly created state would not pass.
  EXPECT_EQ(held()->sell_engines().at("t-open").state, first_engine) << "two engines on one trade could sell it twice";
  EXPECT_FALSE(held()->sell_engines().at("t-open").task.is_finished());
  EXPECT_TRUE(log_.contains("Trade t-open already has a sell engine"));

  strategy::PriceBus::Receiver prices = held()->price_bus()->subscribe();
  // Two different mints expose a doubled listener. The first event would then put kOtherMint on
  // the bus twice, and the second round would read the leftover kOtherMint where it expects
  // kBuyMint.
  for (const char* mint : {kOtherMint, kBuyMint}) {
    cache_token(mint, 0.5);
    ASSERT_TRUE(served_.app->handle().emit("individual-token-update", nlohmann::json{{"mint", mint}}).ok());
    EXPECT_EQ(next_mint(prices), mint) << "one listener gives one update per event";
  }
}

TEST_F(TradingSystemTest, AStartStartsEnginesOnlyForOpenTradesWithoutARunningOne) {
  insert_trade("t-live", 0.001);
  insert_trade("t-ended", 0.001);
  insert_trade("t-new", 0.001);
  system_ = make_system(counting_starter());
  SellEngineHandle live = stand_in_sell_engine();
  const runtime::JoinHandle<void> live_task = live.task;
  const std::shared_ptr<SellEngineState> live_state = live.state;
  SellEngineHandle ended = stand_in_sell_engine();
  const runtime::JoinHandle<void> ended_task = ended.task;
  ASSERT_TRUE(ended.stop_tx.send(SellEngineStop{}).ok());
  // The stop is handled in the engine's own task, so the test waits for its end. An engine still
  // running at the start would count as live and be kept, and t-ended would be missing from
  // asked_.
  ASSERT_TRUE(ends(ended_task));
  ASSERT_TRUE(held()->register_sell_engine("t-live", std::move(live)).ok());
  ASSERT_TRUE(held()->register_sell_engine("t-ended", std::move(ended)).ok());

  ASSERT_TRUE(start().ok());
  // t-ended has an entry in the map but a finished task, so it is started again just like t-new,
  // which has no entry. t-live is never asked for.
  EXPECT_THAT(asked_, ElementsAre("t-ended", "t-new"));
  EXPECT_EQ(held()->sell_engines().at("t-live").state, live_state);
  EXPECT_FALSE(live_task.is_finished());
  for (const char* id : {"t-ended", "t-new"}) EXPECT_FALSE(held()->sell_engines().at(id).task.is_finished()) << id;
}

// Buying may fail to start; the open positions keep their stop loss and
// take profit all the same.
TEST_F(TradingSystemTest, AStartFailsOnTheStrategiesOrTheBuyEngineButStillWatchesOpenTrades) {
  // One way to keep buying from starting: arrange breaks something before the system is built, and
  // error is expected both as the status of the start and inside the log line.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"strategy parameters that fail validation",
       [this] { runtime::block_on(config_->lock())->strategies["bollinger"].entry_threshold = -1; },
       "Entry threshold must be >= 0"},
      {"a buy engine whose configuration cannot be read",
       [] { set_pool_config_reads(std::make_shared<FailingConfigReads>()); },
       "config table unreadable"},
  };
  insert_trade("t-open", 0.001);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *runtime::block_on(config_->lock()) = config::default_strategy_configs();
    // Runs on a freshly reset configuration. Without the reset, the threshold of -1 from the first
    // case would still be there in the second, which would then fail with the wrong error.
    c.arrange();
    system_ = make_system(IndividualSellEngine::create);
    const runtime::Status started = start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.error);
    // A failed start leaves no buy engine behind, yet the sell engine of t-open is registered and
    // running.
    EXPECT_FALSE(held()->buy_engine());
    EXPECT_THAT(registered(), ElementsAre("t-open"));
    EXPECT_FALSE(held()->sell_engines().at("t-open").task.is_finished());
    EXPECT_TRUE(log_.contains(std::string("Buying is off (") + c.error + ") - sell engines of open trades run"));

    strategy::PriceBus::Receiver prices = held()->price_bus()->subscribe();
    cache_token(kMint, 0.5);
    ASSERT_TRUE(served_.app->handle().emit("individual-token-update", nlohmann::json{{"mint", kMint}}).ok());
    EXPECT_EQ(next_mint(prices), kMint) << "the token updates reach the sell engines";
  }
}

TEST_F(TradingSystemTest, AnUnreadableOpenTradeListFailsTheStartAndLaterPassesRestoreTheEngines) {
  insert_trade("t-open", 0.001);
  // One row whose date cannot be parsed fails the loading of the whole list, so the readable
  // t-open gets no engine either.
  insert_trade("t-bad", 0.001, {{"open_date", "'not a time'"}});
  system_ = make_system(counting_starter());
  const runtime::Status started = start();
  ASSERT_FALSE(started.ok()) << "open trades left without engines are no successful start";
  EXPECT_THAT(started.error(), ::testing::StartsWith("Failed to load open trades: "));
  EXPECT_FALSE(log_.contains("Trading system started"));
  // The reverse of the case above: here the buy engine runs although the start reports failure.
  EXPECT_TRUE(held()->buy_engine());
  // A cleanup pass loads the open trades as well and passes on the same error while the row stays
  // unreadable.
  EXPECT_EQ(runtime::block_on(held()->cleanup_finished_sell_engines()).error(), started.error());

  sql("UPDATE trades SET open_date = 1000 WHERE id = 't-bad'");
  // A trade without an engine in one pass may be a buy whose registration
  // waits for the lock: only the next pass starts one.
  ASSERT_TRUE(runtime::block_on(held()->cleanup_finished_sell_engines()).ok());
  EXPECT_THAT(registered(), IsEmpty());
  // Inserted between two passes on purpose. The pass before saw t-bad and t-open missing, so the
  // next one starts both; t-bought is missing for the first time in that pass and is left alone.
  // By the third pass its own engine is registered, so nothing is started for it.
  insert_trade("t-bought", 0.001);
  ASSERT_TRUE(runtime::block_on(held()->cleanup_finished_sell_engines()).ok());
  EXPECT_THAT(asked_, ::testing::UnorderedElementsAre("t-bad", "t-open"));
  ASSERT_TRUE(held()->register_sell_engine("t-bought", stand_in_sell_engine()).ok());
  ASSERT_TRUE(runtime::block_on(held()->cleanup_finished_sell_engines()).ok());
  EXPECT_THAT(asked_, ::testing::UnorderedElementsAre("t-bad", "t-open")) << "the buy's own engine stays alone";
  EXPECT_THAT(registered(), ElementsAre("t-bad", "t-bought", "t-open"));
  for (const char* id : {"t-bad", "t-open"}) EXPECT_FALSE(held()->sell_engines().at(id).task.is_finished()) << id;
}

TEST_F(TradingSystemTest, MissingEnginesAreRestoredAtOnceOnlyOnceStartedAndUntilStopped) {
  insert_trade("t-open", 0.001);
  system_ = make_system(counting_starter());
  // Succeeds without doing anything: before a start, a missing engine is no error and no reason to
  // create one.
  ASSERT_TRUE(runtime::block_on(held()->restore_missing_sell_engines()).ok());
  EXPECT_THAT(asked_, IsEmpty()) << "not started yet";

  ASSERT_TRUE(start().ok());
  insert_trade("t-later", 0.001);
  ASSERT_TRUE(runtime::block_on(held()->restore_missing_sell_engines()).ok());
  // Lists the order of asking: t-open from the start, then t-later from the restore. Unlike a
  // cleanup pass, this restore acts the first time it finds a trade without an engine.
  EXPECT_THAT(asked_, ElementsAre("t-open", "t-later")) << "no second pass needed, no second engine";
  EXPECT_THAT(registered(), ElementsAre("t-later", "t-open"));

  held()->stop();
  insert_trade("t-after-stop", 0.001);
  // After a stop the call is again a successful no-op, although t-after-stop is open and has no
  // engine.
  ASSERT_TRUE(runtime::block_on(held()->restore_missing_sell_engines()).ok());
  EXPECT_THAT(asked_, ElementsAre("t-open", "t-later"));
}

// A buy stores its trade, then registers its engine; a restore that holds
// the lock in between must not put a second engine on the position.
TEST_F(TradingSystemTest, ARestoreLeavesATradeWhoseBuyIsStillRegisteringItsEngineToThatBuy) {
  system_ = make_system(counting_starter());
  ASSERT_TRUE(start().ok());
  // register_or_defer is given no system, so it reaches this one through the global registry.
  set_sell_engine_registry(std::make_shared<TradingSystemRegistry>(system_));
  // Marks the trade as having an engine on its way. The mark is set before the row is inserted, so
  // a restore can't find the open trade unmarked. The optional lets the test end this mark early.
  std::optional<SellEngineStarting> buying(std::in_place, "t-buying");
  insert_trade("t-buying", 0.001);
  SellEngineHandle own = stand_in_sell_engine();
  const std::shared_ptr<SellEngineState> own_state = own.state;

  // Keeps the system locked so that the registration below has to wait. Until the guard is reset,
  // calls go through it, as held() would block on the test's own lock.
  std::optional<runtime::MutexGuard<TradingSystem>> reloading = held();
  auto registering = runtime::spawn(register_or_defer(200ms, "t-buying", std::move(own)));
  // The clock may move only once the 200 ms wait is its nearest deadline. Advanced earlier, the
  // time would pass before the wait began and the timeout would not fire.
  ASSERT_TRUE(eventually([&] { return clock_.next_deadline_in() == 200ms; }));
  clock_.advance(200ms);
  const runtime::Result<Registration> registration = runtime::block_on(registering.join());
  // Deferred means that the bounded wait ran out and the engine is still queued for the lock,
  // neither registered nor given up.
  ASSERT_TRUE(registration.ok() && *registration == Registration::Deferred);
  buying.reset();  // the buy has ended; its engine still waits for the lock

  ASSERT_TRUE(runtime::block_on((*reloading)->restore_missing_sell_engines()).ok());
  // Two passes, because a cleanup pass starts an engine only for a trade that the pass before also
  // found without one. A single pass would prove nothing here.
  for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(runtime::block_on((*reloading)->cleanup_finished_sell_engines()).ok());
  EXPECT_THAT(asked_, IsEmpty()) << "a second engine could sell the trade twice";
  // Frees the lock, which lets the deferred registration in.
  reloading.reset();

  // The mark outlives the buy itself and is lifted only when the deferred registration is through,
  // so the engine can be looked up right afterwards.
  EXPECT_TRUE(eventually([] { return !sell_engine_starting("t-buying"); }));
  EXPECT_THAT(registered(), ElementsAre("t-buying"));
  EXPECT_EQ(held()->sell_engines().at("t-buying").state, own_state);
  ASSERT_TRUE(runtime::block_on(held()->restore_missing_sell_engines()).ok());
  EXPECT_THAT(asked_, IsEmpty());
}

TEST_F(TradingSystemTest, ATradeClosedBeforeItsEngineStartsIsSkipped) {
  insert_trade("t-closing", 0.001);
  insert_trade("t-open", 0.001);
  auto close_first = [this](std::shared_ptr<const events::EventEmitter> events, std::string trade_id,
                            IndividualSellEngine::Pool pool, IndividualSellEngine::Bus bus,
                            IndividualSellEngine::Strategies strategies) {
    // Closes the trade after the start has listed it as open but before its engine is created.
    // Creation then refuses the trade, and the start logs that, goes on to t-open and still
    // succeeds.
    if (trade_id == "t-closing") sql("UPDATE trades SET status = 'closed' WHERE id = 't-closing'");
    return IndividualSellEngine::create(std::move(events), std::move(trade_id), std::move(pool), std::move(bus),
                                        std::move(strategies));
  };
  system_ = make_system(close_first);
  ASSERT_TRUE(start().ok());
  EXPECT_THAT(registered(), ElementsAre("t-open"));
  EXPECT_TRUE(log_.contains("No sell engine for trade t-closing: Cannot start engine for closed trade"));
}

TEST_F(TradingSystemTest, CleanupStopsEnginesOfClosedTradesAndDropsEndedOnes) {
  insert_trade("open", 0.001);
  insert_trade("closed", 0.001, {{"status", "'closed'"}});
  insert_trade("ended", 0.001);
  insert_trade("unreadable", 0.001, {{"open_date", "'not a time'"}});
  std::map<std::string, runtime::JoinHandle<void>> tasks;
  {
    // One guard serves all five registrations. The enclosing block must end before the next
    // held(), which would otherwise wait for this guard forever. "gone" gets an engine but has no
    // row in the database.
    runtime::MutexGuard<TradingSystem> system = held();
    for (const char* id : {"open", "closed", "ended", "unreadable", "gone"}) {
      SellEngineHandle engine = stand_in_sell_engine();
      tasks.emplace(id, engine.task);
      if (std::string(id) == "ended") ASSERT_TRUE(engine.stop_tx.send(SellEngineStop{}).ok());
      ASSERT_TRUE(system->register_sell_engine(id, std::move(engine)).ok());
    }
  }
  // The first pass drops an engine only if its task has already finished, so the stop sent above
  // must have taken effect by now.
  ASSERT_TRUE(ends(tasks.at("ended")));

  ASSERT_TRUE(runtime::block_on(held()->cleanup_finished_sell_engines()).ok());
  // Removal takes two passes for a running engine. The first drops "ended" and only tells "closed"
  // and "gone" to stop, so both are still in the map; the second finds their tasks finished and
  // drops them.
  EXPECT_THAT(registered(), ElementsAre("closed", "gone", "open", "unreadable"));
  EXPECT_TRUE(log_.contains("🧹 Cleaned up finished sell engine for trade ended"));
  EXPECT_TRUE(log_.contains("🛑 [CLEANUP] Found engine for closed trade closed - will stop it"));
  EXPECT_TRUE(log_.contains("🛑 [CLEANUP] Found engine for deleted trade gone - will stop it"));
  EXPECT_TRUE(log_.contains("⚠️ Error cleaning up sell engine for trade unreadable: "));
  for (const char* id : {"closed", "gone"}) EXPECT_TRUE(ends(tasks.at(id))) << id;
  // A trade that can't be read is not taken for closed: its engine keeps running, and the error is
  // only logged.
  for (const char* id : {"open", "unreadable"}) EXPECT_FALSE(tasks.at(id).is_finished()) << id;

  ASSERT_TRUE(runtime::block_on(held()->cleanup_finished_sell_engines()).ok());
  EXPECT_THAT(registered(), ElementsAre("open", "unreadable"));
}

TEST_F(TradingSystemTest, ARegistrationReplacesTheEngineKeptUnderItsTrade) {
  SellEngineHandle first = stand_in_sell_engine();
  // The handle is copied before the engine is moved into the system, since the next registration
  // pushes this engine out of the map.
  const runtime::JoinHandle<void> first_task = first.task;
  ASSERT_TRUE(held()->register_sell_engine("t1", std::move(first)).ok());
  ASSERT_TRUE(held()->register_sell_engine("t1", stand_in_sell_engine()).ok());
  EXPECT_TRUE(ends(first_task)) << "two engines on one trade could sell it twice";
  EXPECT_FALSE(held()->sell_engines().at("t1").task.is_finished());
}

TEST_F(TradingSystemTest, ALateRegistrationThatWaitedOutAStopStopsItsEngine) {
  TradingSystemRegistry registry(system_);
  SellEngineHandle engine = stand_in_sell_engine();
  const runtime::JoinHandle<void> task = engine.task;
  std::optional<runtime::MutexGuard<TradingSystem>> stopping = held();

  // The buy's bounded wait misses the lock that the stop holds...
  auto bounded = runtime::spawn(registry.register_within(200ms, "t1", std::move(engine)));
  // The pool has kPoolSleepers tasks asleep on the same clock, so one more sleeper means that the
  // bounded wait has begun and the clock can be moved past it.
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
  clock_.advance(200ms);
  runtime::Result<std::optional<SellEngineHandle>> missed = runtime::block_on(bounded.join());
  // The outer result says that the task was joined; the inner optional carries the engine back
  // because the lock was missed. An empty optional would mean that the engine was registered.
  ASSERT_TRUE(missed.ok() && missed->has_value());
  // ...so it queues for the lock without a bound, and gets it once the stop is done.
  auto late = runtime::spawn(registry.register_sell_engine("t1", std::move(**missed)));
  (*stopping)->stop();
  stopping.reset();
  // The registration reports success even though the system is stopped: it ends the engine instead
  // of keeping it, so a caller can't tell the difference from the status.
  ASSERT_TRUE(runtime::block_on(late.join()).ok());

  EXPECT_TRUE(ends(task)) << "an engine must not sell after trading stopped";
  EXPECT_THAT(registered(), IsEmpty());
  EXPECT_TRUE(log_.contains("Trading system stopped - sell engine for trade t1 stopped"));
}

TEST_F(TradingSystemTest, AStopEndsTheBuyEngineAndEverySellEngineForGood) {
  insert_trade("t-open", 0.001);
  ASSERT_TRUE(start().ok());
  const runtime::JoinHandle<void> worker = *held()->buy_engine()->worker_handle;
  const runtime::JoinHandle<void> engine = held()->sell_engines().at("t-open").task;
  TradingSystemRegistry registry(system_);
  SellEngineHandle manual = stand_in_sell_engine();
  const runtime::JoinHandle<void> manual_task = manual.task;
  // Nobody holds the lock here, so the engine is taken at once and no handle comes back.
  ASSERT_FALSE(runtime::block_on(registry.register_within(200ms, "t-manual", std::move(manual))));

  held()->stop();
  for (const runtime::JoinHandle<void>* task : {&worker, &engine, &manual_task}) EXPECT_TRUE(ends(*task));
  EXPECT_FALSE(held()->buy_engine());
  EXPECT_THAT(registered(), IsEmpty());

  // A start that was queued behind the stop at exit must not trade again.
  const runtime::Status restarted = start();
  ASSERT_FALSE(restarted.ok());
  EXPECT_EQ(restarted.error(), "Trading system stopped");
  EXPECT_FALSE(held()->buy_engine());
  // t-open is still open in the database and now lacks an engine, and two passes are what it would
  // take to restore one in a running system.
  for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(runtime::block_on(held()->cleanup_finished_sell_engines()).ok());
  EXPECT_THAT(registered(), IsEmpty()) << "maintenance restores no engine after the stop";
}

TEST_F(TradingSystemTest, ATokenUpdatePublishesTheCachedRecordOfItsMint) {
  struct Case {
    const char* payload;
    // Without a source in the payload, the name of the event stands in for it, as the second case
    // expects.
    std::optional<std::pair<const char*, std::int64_t>> update;  // source and timestamp; none: nothing published
  };
  const std::vector<Case> cases = {
      {R"({"mint":"SellMint1111111111111111111111111111111111","timestamp":1700,"source":"radar"})",
       std::make_pair("radar", 1700)},
      {R"({"mint":"SellMint1111111111111111111111111111111111","timestamp":42})",
       std::make_pair("individual-token-update", 42)},
      {R"({"mint":12345,"timestamp":42})", std::nullopt},
      {R"({"mint":"UncachedMint","timestamp":42})", std::nullopt},
      {R"({"timestamp":42})", std::nullopt},
      {"not json", std::nullopt},
  };
  // Only this mint is cached. The payloads carry no price, so the 0.25 checked below can come only
  // from the cached record.
  cache_token(kMint, 0.25);
  const std::shared_ptr<strategy::PriceBus> bus = held()->price_bus();
  strategy::PriceBus::Receiver prices = bus->subscribe();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // Called directly, without a start or a listener. block_on returns once the handler is done,
    // so a single try_recv is enough to tell whether something was published.
    runtime::block_on(TradingSystem::on_individual_token_update(bus, c.payload));
    std::optional<runtime::BroadcastItem<strategy::PriceBus::Message>> item = prices.try_recv();
    if (!c.update) {
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_TRUE(item);
    const strategy::PriceUpdate& update = *std::get<strategy::PriceBus::Message>(*item);
    EXPECT_EQ(update.mint, kMint);
    EXPECT_EQ(update.source, c.update->first);
    EXPECT_EQ(update.timestamp, c.update->second);
    EXPECT_EQ(update.token_data.current_price, 0.25);
  }
}

TEST_F(TradingSystemTest, TheBridgeEntersOpenTradesAtTheirCachedPriceEvery300Seconds) {
  insert_trade("cached", 0.001);
  insert_trade("uncached", 0.001, {{"mint", std::string("'") + kOtherMint + "'"}, {"status", "'partial'"}});
  insert_trade("closed", 0.001, {{"status", "'closed'"}});
  cache_token(kMint, 0.002);

  auto loop = runtime::spawn(open_trade_bridge_loop(pool_));
  ASSERT_TRUE(eventually([&] { return trade_cache_->retained().size() == 1; }));
  // Only a trade with a cached price is applied. "uncached" is open too, so it is retained, but
  // without a price there is nothing to apply for it.
  EXPECT_THAT(trade_cache_->applied(), ElementsAre(std::make_pair(std::string("cached"), 0.002)));
  EXPECT_THAT(trade_cache_->retained().front(), ::testing::UnorderedElementsAre("cached", "uncached"));

  sql("UPDATE trades SET status = 'closed' WHERE id = 'cached'");
  // Waits until the loop sleeps beside the pool's own sleepers, so that the 299 s count from the
  // start of its 300 s wait.
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
  clock_.advance(299s);
  EXPECT_EQ(clock_.next_deadline_in(), 1s) << "the bridge still waits for its 300 s";
  EXPECT_EQ(trade_cache_->retained().size(), 1u);
  clock_.advance(1s);
  ASSERT_TRUE(eventually([&] { return trade_cache_->retained().size() == 2; }));
  EXPECT_THAT(trade_cache_->retained().back(), ElementsAre("uncached"));
  // The second round applies nothing: "cached" is closed by now, and "uncached" still has no
  // price. The one entry is from the first round.
  EXPECT_EQ(trade_cache_->applied().size(), 1u);
  loop.abort();
}


// ---- reload_configuration

TEST_F(TradingSystemTest, AReloadTakesTheStoredConfigurationIntoTheStrategiesAndTheBuyEngine) {
  ASSERT_TRUE(start().ok());
  const config::TradingConfiguration built_in = config::default_strategy_configs();
  // Changes only the stored choice; the strategies and the configuration in memory follow when the
  // reload runs.
  ASSERT_TRUE(runtime::block_on(pool_->set_active_strategy("momentum")).ok());

  ASSERT_TRUE(runtime::block_on(held()->reload_configuration()).ok());
  const std::shared_ptr<strategy::StrategyManager> manager = held()->strategy_manager();
  EXPECT_EQ(runtime::block_on(manager->active_strategy()), "momentum");
  // The buy engine took it afresh from the configuration cache last.
  EXPECT_EQ(runtime::block_on(config_->lock())->active_strategy, "momentum");
  EXPECT_TRUE(log_.contains("✅ Strategy manager reinitialized"));

  // Parameters a strategy refuses end the reload after the configuration
  // was replaced; the strategies stay as they were.
  config::StrategyParameters refused = built_in.strategies.at("bollinger");
  refused.entry_threshold = -1.0;
  ASSERT_TRUE(runtime::block_on(pool_->save_strategy_config("bollinger", refused)).ok());
  // Makes the stored choice differ from the running one. Had the failed reload touched the
  // strategies, the active one would read "bollinger" at the end instead of "momentum".
  ASSERT_TRUE(runtime::block_on(pool_->set_active_strategy("bollinger")).ok());
  const runtime::Status failed = runtime::block_on(held()->reload_configuration());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Entry threshold must be >= 0");
  EXPECT_TRUE(log_.contains("❌ Failed to reinitialize strategy manager: Entry threshold must be >= 0"));
  EXPECT_EQ(runtime::block_on(config_->lock())->strategies.at("bollinger").entry_threshold, -1.0);
  EXPECT_EQ(runtime::block_on(manager->active_strategy()), "momentum");
}

TEST_F(TradingSystemTest, AReloadWithoutABuyEngineOrAReadableDatabaseUsesTheBuiltInConfiguration) {
  // Starts from an empty configuration, so equality with the built-in one afterwards shows that
  // the reload filled it in.
  auto config = std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>(config::TradingConfiguration{});
  TradingSystem system(std::make_shared<database::DatabasePool>(database::testing::pool_without_workers()), config);
  ASSERT_TRUE(runtime::block_on(system.reload_configuration()).ok());
  EXPECT_EQ(*runtime::block_on(config->lock()), config::default_strategy_configs());
  EXPECT_EQ(runtime::block_on(system.strategy_manager()->active_strategy()), "bollinger");
}

TEST_F(TradingSystemTest, AReloadGivesUpOnALockHeldPast100Milliseconds) {
  // Takes the shared pointer by value, which keeps the system alive in the coroutine's frame while
  // the reload is suspended.
  const auto reload = [](SharedTradingSystem system) -> runtime::Task<runtime::Status> {
    co_return co_await reload_trading_configuration(system);
  };
  // Generic because the two locks guard different types. The caller must already hold the lock it
  // passes in.
  const auto expect_missed = [&](auto& held_lock) {
    runtime::JoinHandle<runtime::Status> reloading = runtime::spawn(reload(system_));
    // Both conditions are needed before the clock moves: the reload is queued on this very lock,
    // and its 100 ms limit is the nearest deadline.
    ASSERT_TRUE(eventually([&] { return held_lock.waiting() == 1 && clock_.next_deadline_in() == 100ms; }));
    clock_.advance(100ms);
    const runtime::Result<runtime::Status> reloaded = runtime::block_on(reloading.join());
    ASSERT_TRUE(reloaded.ok()) << reloaded.error();
    // The task itself ended normally; it is the reload inside it that failed.
    ASSERT_FALSE(reloaded->ok());
    EXPECT_EQ(reloaded->error(), "Configuration reload failed - lock timeout");
  };
  {
    std::optional<runtime::MutexGuard<config::TradingConfiguration>> config = config_->try_lock();
    ASSERT_TRUE(config);
    expect_missed(*config_);
    // The reload gave up before it could write, so the configuration is still the one from the
    // set-up.
    EXPECT_EQ((*config)->active_strategy, "bollinger");
  }
  {
    std::optional<runtime::MutexGuard<TradingSystem>> system = system_->try_lock();
    ASSERT_TRUE(system);
    expect_missed(*system_);
  }
  // One line for each of the two locks: a missed configuration lock and a missed system lock are
  // reported alike.
  EXPECT_EQ(log_.count("DEADLOCK PREVENTED: reload_configuration lock timeout"), 2u);
}

}  // namespace
}  // namespace quorvel::trading::testing
