/*
 * Drives whole buys through execute_buy with a scripted swap, a settable clock, a real trade store
 * and recorded events. A buy reads the configuration, assembles a trade from estimates, lets the
 * simulated swap replace its figures, stores it, announces it and starts its sell engine, which is
 * then entered in the registry. The tests break this path at one point each and check what was
 * already done by then and what was left out. Trade ids come from the clock's milliseconds, so a
 * test that buys twice has to advance the clock unless it wants the ids to collide.
 */
#include "trading/buy/global_buy_engine.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "cache/candle_indicator_snapshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/log_order.hpp"
#include "support/text_lines.hpp"
#include "trading/buy_engine_fixture.hpp"
#include "trading/sell/sell_engine_starting.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::testing {
namespace {

using nlohmann::json;
using quorvel::testing::count_of;
using quorvel::testing::event_names;
using quorvel::testing::expect_in_order;
using quorvel::testing::lines_of;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Holds for a buy made before the test moves the wall clock; after n advances of 1 ms the number
// is kNowMs + n.
const std::string kTradeId = "trade_" + std::to_string(kNowMs);
const std::string kStoreRefusal = "Insert trade with limit check failed: Max trades per token reached (1/1)";

// The output is a JSON value, so a case can give it as text or as a number; only text is read as
// an amount. It counts the token's smallest units: "2500000000" at 9 decimals is 2.5 tokens.
// Without an effective price the key is left out altogether.
json simulated_answer(json output, std::optional<double> effective_price) {
  json answer{{"details", {{"execution", {{"outputAmountResult", std::move(output)}}}}}};
  if (effective_price) answer["effective_price"] = *effective_price;
  return answer;
}

// Parsing sorts the keys, so the result tells which keys exist but not their order in the text.
// Order has to be checked on the raw string.
std::vector<std::string> keys_of(const std::string& text) {
  const json parsed = json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

// Adds a way to run a buy in the background, for tests that must hold a lock or move the clock
// while it waits.
class GlobalBuyEngineTest : public BuyEngineTest {
 protected:
  // The buy running on the runtime while the test holds a lock it needs.
  runtime::JoinHandle<runtime::Status> spawn_buy(BuyInputs in) { return runtime::spawn(execute_buy(std::move(in))); }
  // Joining can fail by itself, apart from the buy's own outcome. Both are folded into one status,
  // so a test sees a lost task as a failed buy.
  runtime::Status finish(runtime::JoinHandle<runtime::Status>& buy) {
    runtime::Result<runtime::Status> joined = runtime::block_on(buy.join());
    return joined.ok() ? *joined : runtime::Status::failure(joined.error());
  }
};

// Follows one successful buy from its printed lines to the stored row, the events and the
// registered engine. The cached price is 0.0004 and the simulated one 0.0005, so each figure
// reveals whether it is the estimate or the swap's.
TEST_F(GlobalBuyEngineTest, ASimulatedBuyIsStoredAnnouncedAndHandedToItsSellEngine) {
  json answer = simulated_answer("2500000000", 0.0005);
  // A fee in the answer takes precedence over the estimate of 0.005015 SOL, which is the sum of
  // the platform, priority and network fees (0.005 + 0.00001 + 0.000005).
  answer["calculated_values"] = {{"helius_fee_sol", 0.00123}};
  simulation_->answer(answer);
  BuyInputs in = inputs(token());
  // Four candles and a series, even an empty one, are enough for the snapshot to use the
  // strategy's data instead of the token's own candles.
  in.strategy_candles = std::vector<indicators::Candle>(4);
  in.strategy_indicators = indicators::IndicatorSet{};

  const auto [bought, printed] = buy(std::move(in));
  ASSERT_TRUE(bought.ok()) << bought.error();

  expect_in_order(lines_of(printed),
                  {"🎯 [BUY] Token: PEPE (BuyMint11111)", "   Price: 0.000400000000 SOL",
                   "🎯 [EXECUTE-BUY] Strategy 'exit-test' has ignore_take_profit=false, using global TP mode: "
                   "partial_steps",
                   "🎭 [EXECUTE-BUY] SIMULATION MODE - Using estimated fees", "   Quorvel Platform: 0.005000000 SOL",
                   "   Priority: 0.000010000 SOL", "   Network: 0.000005000 SOL", "   Total: 0.005015000 SOL",
                   "Created 3 take profit steps for auto trade " + kTradeId,
                   "🎭 [JUPITER-SIMULATION] Executing SIMULATION buy (Jupiter Quote + Helius)",
                   std::string("   Token: PEPE (") + kBuyMint + ")", "   Amount: 1 SOL",
                   "📦 [JUPITER-SIMULATION] Simulated Response:", "💰 [BUY-FEE-EXTRACTED-SIM] 0.001230000 SOL",
                   "✅ [JUPITER-SIMULATION] Simulation successful!", "   Tokens (simulated): 2.5",
                   "   Effective price: 0.0005 SOL/token", "✅ [BUY] Trade created: " + kTradeId,
                   "   Database: Trade record inserted", "   Mode: simulation"});
  EXPECT_THAT(printed, HasSubstr("\n🎯 [BUY] Token: PEPE (BuyMint11111)\n   Price:"));
  // A second call would mean the swap was asked twice for one buy.
  ASSERT_EQ(simulation_->calls().size(), 1u);
  const ScriptedSimulation::Call call = simulation_->calls()[0];
  EXPECT_EQ(call.mint, kBuyMint);
  EXPECT_EQ(call.symbol, "PEPE");
  EXPECT_EQ(call.name, "Pepe");
  EXPECT_EQ(call.amount_sol, 1.0);
  EXPECT_EQ(call.price, 0.0004);

  // The working copy is stored, with the simulation's figures.
  const std::vector<records::TradeRecord> trades = stored_trades();
  ASSERT_EQ(trades.size(), 1u);
  const records::TradeRecord& stored = trades[0];
  EXPECT_EQ(stored.id, kTradeId);
  EXPECT_EQ(stored.signature, "SIM_" + std::to_string(kNowMs));
  EXPECT_EQ(stored.original_token_amount, 2.5);
  EXPECT_EQ(stored.remaining_token_amount, 2.5);
  EXPECT_EQ(stored.buyPrice, 0.0005);
  EXPECT_EQ(stored.effective_buy_price, 0.0005);
  EXPECT_EQ(stored.total_fees_sol, 0.00123);
  EXPECT_EQ(stored.buy_response_raw, answer.dump());
  EXPECT_EQ(stored.mode, "simulation");
  EXPECT_EQ(stored.strategy, kExitStrategy);
  EXPECT_EQ(stored.take_profit_mode, "partial_steps");
  EXPECT_EQ(stored.openDate, kNowMs);
  ASSERT_EQ(stored.steps.size(), 3u);
  // Step ids are built from the trade id and the step's position, starting at 0, so they are
  // unique as long as the trade id is.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stored.steps[i].id, kTradeId + "-step-" + std::to_string(i));
    EXPECT_EQ(stored.steps[i].status, "pending");
  }
  EXPECT_EQ(stored.steps[1].profit_pct_target, 25.0);

  // The entry snapshot: compact, keys sorted, the strategy's candles 1 and 2.
  ASSERT_TRUE(stored.buy_snapshot);
  const json snapshot = json::parse(*stored.buy_snapshot);
  EXPECT_EQ(*stored.buy_snapshot, snapshot.dump());
  EXPECT_EQ(snapshot.at("timestamp"), kNowMs);
  EXPECT_EQ(snapshot.at("comprehensive_score"), 61.5);
  EXPECT_TRUE(snapshot.at("debug").contains("candle_minus_3"));

  // First the assembled record, then the stored one and the statistics.
  const auto sent = events_->wait_for(3);
  ASSERT_EQ(event_names(sent), (std::vector<std::string>{"new-trade", "new-trade", "trades-stats-update"}));
  ASSERT_TRUE(sent[0].is_text);
  EXPECT_EQ(keys_of(sent[0].text), (std::vector<std::string>{"timestamp", "trade"}));
  EXPECT_THAT(sent[0].text, ::testing::StartsWith(R"({"timestamp":)" + std::to_string(kNowMs) +
                                                   R"(,"trade":{"id":")" + kTradeId + R"(","mint":)"));
  // This record still has the figures from before the swap: no signature, the cached price, and (1
  // - 0.005015) / 0.0004 = 2487.4625 tokens. A listener gets the final figures from the second
  // event.
  const json assembled = json::parse(sent[0].text).at("trade");
  // Counts the serialised fields, so a field added to or removed from the record has to be
  // reflected here.
  EXPECT_EQ(assembled.size(), 46u);
  EXPECT_TRUE(assembled.at("signature").is_null());
  EXPECT_EQ(assembled.at("buyPrice"), 0.0004);
  EXPECT_EQ(assembled.at("original_token_amount"), 2487.4625);
  EXPECT_DOUBLE_EQ(assembled.at("total_fees_sol").get<double>(), 0.005015);
  EXPECT_EQ(assembled.at("image"), "https://img.example/pepe.png");
  EXPECT_EQ(assembled.at("token_image_url"), "https://img.example/pepe.png");
  EXPECT_EQ(assembled.at("comprehensive_score_at_buy"), 61.5);
  EXPECT_EQ(assembled.at("macd_signal_at_buy"), "BUY");
  EXPECT_EQ(assembled.at("auto"), true);
  EXPECT_EQ(assembled.at("steps").size(), 3u);
  // The second event carries the trade itself at the top level, without the timestamp and "trade"
  // wrapper of the first, though both share one event name.
  const json read_back = json::parse(sent[1].text);
  EXPECT_EQ(read_back.at("id"), kTradeId);
  EXPECT_EQ(read_back.at("buyPrice"), 0.0005);

  EXPECT_EQ(registry_->wait_for_running(kTradeId), true);
}

// Each row gives the swap's answer and the figures that must end up in the database. Where the
// answer lacks a usable figure, the estimate made before the swap stays.
TEST_F(GlobalBuyEngineTest, WhatTheSimulatedSwapAnswersDecidesTheStoredFigures) {
  struct Case {
    const char* name;
    runtime::Result<json> answer;
    double cache_price;
    const char* signature_prefix;
    double tokens;
    double buy_price;
    double effective_price;
    double fees;
    std::optional<std::string> raw;
  };
  // Paired with a cached price of 0.0005, so a stored price of 0.0004 can only have come from the
  // answer.
  const json figures = simulated_answer("2500000000", 0.0004);
  // An amount given as a number is not read: the estimated 2487.4625 tokens stay and the effective
  // price remains 0, although the answer names one.
  const json number_output = simulated_answer(2500000000, 0.0004);
  // Fees: an answer with execution details but no fee of its own stores 0.000005, while an empty
  // or failed answer keeps the estimated 0.005015. A failed swap still yields a trade, under its
  // own signature prefix and without a raw response; its tokens are 1 / 0.0004 = 2500, with no
  // fees taken off. At price 0 the amount is 0 instead of a division by zero.
  const Case cases[] = {
      {"output as text", figures, 0.0005, "SIM_", 2.5, 0.0004, 0.0004, 0.000005, figures.dump()},
      {"output as a number", number_output, 0.0004, "SIM_", 2487.4625, 0.0004, 0.0, 0.000005, number_output.dump()},
      {"no figures", json::object(), 0.0004, "SIM_", 2487.4625, 0.0004, 0.0, 0.005015, "{}"},
      {"failed", runtime::Result<json>::failure("quote down"), 0.0004, "SIM_FALLBACK_", 2500.0, 0.0004, 0.0, 0.005015,
       std::nullopt},
      {"failed at price 0", runtime::Result<json>::failure("quote down"), 0.0, "SIM_FALLBACK_", 0.0, 0.0, 0.0, 0.005015,
       std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock and n move together, so case n is stored under kNowMs + n. The mint changes as
    // well, since the store refuses a second open trade for the same one.
    wall_.advance(1ms);
    simulation_->answer(c.answer);
    records::TokenData t = token("CaseMint" + std::to_string(++n));
    t.current_price = c.cache_price;
    const std::string id = "trade_" + std::to_string(kNowMs + n);

    const auto [bought, printed] = buy(inputs(t));
    ASSERT_TRUE(bought.ok()) << bought.error();
    const runtime::Result<std::optional<records::TradeRecord>> stored = runtime::block_on(pool_->get_trade_by_id(id));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    // The first dereference unwraps the result, the second the optional row; both were checked
    // just above.
    const records::TradeRecord& trade = **stored;
    EXPECT_EQ(trade.signature, c.signature_prefix + std::to_string(kNowMs + n));
    EXPECT_DOUBLE_EQ(trade.original_token_amount, c.tokens);
    EXPECT_DOUBLE_EQ(trade.remaining_token_amount, c.tokens);
    EXPECT_EQ(trade.buyPrice, c.buy_price);
    EXPECT_EQ(trade.effective_buy_price, c.effective_price);
    EXPECT_DOUBLE_EQ(trade.total_fees_sol, c.fees);
    EXPECT_EQ(trade.buy_response_raw, c.raw);
  }
  // Two of the cases fail, and each logs its failure once.
  EXPECT_EQ(log_.count("⚠️ [JUPITER-SIMULATION] Simulation failed: quote down"), 2u);
}

// The mode is compared with its case: anything but the lower-case word is simulated, while the
// printed line still repeats the configured spelling.
TEST_F(GlobalBuyEngineTest, OnlyExactlyRealIsRealMode) {
  const char* modes[] = {"REAL", "Real"};
  for (const char* mode : modes) {
    wall_.advance(1ms);
    config::GlobalTradingConfig config = three_step_config();
    config.trading_mode = mode;
    store_config(config);
    const auto [bought, printed] = buy(inputs(token(std::string("Mint") + mode)));
    ASSERT_TRUE(bought.ok()) << bought.error();
    EXPECT_THAT(printed, HasSubstr("   Mode: " + std::string(mode) + "\n")) << mode;
  }
  const std::vector<records::TradeRecord> trades = stored_trades();
  ASSERT_EQ(trades.size(), 2u);
  // The prefix proves the simulated path was taken, whatever the mode was called.
  for (const auto& trade : trades) EXPECT_THAT(*trade.signature, ::testing::StartsWith("SIM_"));
  EXPECT_EQ(simulation_->calls().size(), 2u);
}

TEST_F(GlobalBuyEngineTest, RealModeNeedsTheUnlockedWalletAndMovesNoMoneyYet) {
  config::GlobalTradingConfig config = three_step_config();
  config.trading_mode = "real";
  store_config(config);

  // A locked wallet is not reported as an error: the buy ends with an ok status after its two
  // opening lines. A caller can't take ok to mean that a trade exists.
  const auto [locked, printed] = buy(inputs(token()));
  ASSERT_TRUE(locked.ok()) << locked.error();
  EXPECT_EQ(printed, "\n🎯 [BUY] Token: PEPE (BuyMint11111)\n   Price: 0.000400000000 SOL\n");

  // A cached public key is what makes the wallet count as unlocked, so the locked buy has to run
  // before this line.
  wallet::cache_public_key("7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU");
  const auto [unlocked, lines] = buy(inputs(token()));
  EXPECT_FALSE(unlocked.ok());
  expect_in_order(lines_of(lines), {"✅ [EXECUTE-BUY] Wallet unlocked (7xKXtg2C...), proceeding with REAL trade",
                                    "🎯 [EXECUTE-BUY] REAL MODE - Using Jupiter Ultra API v3"});
  EXPECT_THAT(lines, ::testing::Not(HasSubstr("SIMULATION")));
  // Real mode must not drop back to the simulation, and a buy that fails here leaves neither a row
  // nor an event.
  EXPECT_TRUE(simulation_->calls().empty());
  EXPECT_TRUE(stored_trades().empty());
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(GlobalBuyEngineTest, TheStoreAllowsOneOpenTradePerMint) {
  ASSERT_TRUE(buy(inputs(token())).first.ok());
  // Gives the second buy an id of its own, so that the refusal comes from the limit per mint and
  // not from a duplicate id.
  wall_.advance(1ms);
  const auto [second, printed] = buy(inputs(token()));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kStoreRefusal);
  EXPECT_THAT(printed, ::testing::Not(HasSubstr("Trade created")));
  EXPECT_EQ(stored_trades().size(), 1u);
  // Both announcements belong to the first buy. The refused one adds none, because even the
  // assembled record is sent only after the store has accepted the trade.
  EXPECT_EQ(count_of(events_->wait_for(3), "new-trade"), 2u);
  EXPECT_EQ(registry_->ids(), std::vector<std::string>{kTradeId});
}

// The clock stands still, so both buys get the same id. The mints differ, which lets the second
// pass the limit per mint and fail on the table's unique id instead.
TEST_F(GlobalBuyEngineTest, TwoBuysInOneMillisecondCollideOnTheirIdAndTheFirstStays) {
  ASSERT_TRUE(buy(inputs(token("FirstMint"))).first.ok());
  const auto [second, printed] = buy(inputs(token("SecondMint")));
  ASSERT_FALSE(second.ok());
  EXPECT_THAT(second.error(), HasSubstr("UNIQUE constraint failed: trades.id"));
  const std::vector<records::TradeRecord> trades = stored_trades();
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0].mint, "FirstMint");
}

TEST_F(GlobalBuyEngineTest, TakeProfitDisabledOrSellAllCreatesNoSteps) {
  struct Case {
    std::string mode;
    json custom_params;
    std::string stored_mode;
  };
  // The strategy's flag is also recognised as upper-case text, and it overrides the global mode:
  // "partial_steps" is stored as "disabled". Selling everything at once keeps its mode name but
  // needs no steps either.
  const Case cases[] = {
      {"partial_steps", {{"ignore_take_profit", "TRUE"}}, "disabled"},
      {"sell_all", json::object(), "sell_all"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_mode);
    wall_.advance(1ms);
    config::GlobalTradingConfig config = three_step_config();
    config.take_profit.mode = c.mode;
    store_config(config, c.custom_params);
    const auto [bought, printed] = buy(inputs(token("TpMint" + std::to_string(++n))));
    ASSERT_TRUE(bought.ok()) << bought.error();
    EXPECT_THAT(printed, ::testing::Not(HasSubstr("take profit steps")));
    const auto stored = runtime::block_on(pool_->get_trade_by_id("trade_" + std::to_string(kNowMs + n)));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->take_profit_mode, c.stored_mode);
    EXPECT_TRUE((*stored)->steps.empty());
  }
}

// When the configuration can't be read through the cache, the buy uses the copy the engine holds
// in memory and leaves a log line.
TEST_F(GlobalBuyEngineTest, ACacheFailureBuysWithTheEnginesLastConfiguration) {
  set_pool_config_reads(std::make_shared<FailingConfigReads>());
  // These values differ from the stored configuration, which buys for 1 SOL with partial steps, so
  // the trade shows which of the two was used.
  config::TradingConfiguration engine_copy;
  engine_copy.global_config.buy_amount_sol = 2.0;
  engine_copy.global_config.take_profit.mode = "sell_all";
  engine_copy.active_strategy = "engine-strategy";
  engine_copy.strategies.emplace("engine-strategy", config::StrategyParameters{60.0, json::object()});
  *runtime::block_on(engine_config_->lock()) = engine_copy;

  const auto [bought, printed] = buy(inputs(token()));
  ASSERT_TRUE(bought.ok()) << bought.error();
  EXPECT_EQ(log_.count("Failed to load config from cache for buy execution, using cached: config table unreadable"),
            1u);
  const std::vector<records::TradeRecord> trades = stored_trades();
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_EQ(trades[0].amountSOL, 2.0);
  EXPECT_EQ(trades[0].strategy, "engine-strategy");
  EXPECT_EQ(trades[0].take_profit_mode, "sell_all");
}

// The fallback copy sits behind a lock that the buy waits for at most one second. On a miss it
// gives up with an ok status, before any swap, row or event.
TEST_F(GlobalBuyEngineTest, AMissedConfigurationLockBuysNothing) {
  set_pool_config_reads(std::make_shared<FailingConfigReads>());
  {
    runtime::MutexGuard<config::TradingConfiguration> held = runtime::block_on(engine_config_->lock());
    runtime::JoinHandle<runtime::Status> pending = spawn_buy(inputs(token()));
    // The clock may only move once the buy is asleep on it. Advanced earlier, the time would pass
    // before the wait began and the buy would never time out.
    ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));  // the buy waits for the lock
    // One millisecond short of the limit the buy still waits; the next one ends it, which fixes
    // the limit at exactly 1000 ms.
    clock_.advance(999ms);
    EXPECT_FALSE(pending.is_finished());
    clock_.advance(1ms);
    // The lock is still held here, so the buy can only have ended through its timeout.
    const runtime::Status bought = finish(pending);
    EXPECT_TRUE(bought.ok()) << bought.error();
  }
  EXPECT_EQ(log_.count("DEADLOCK PREVENTED: Config fallback lock timeout in execute_buy"), 1u);
  EXPECT_TRUE(stored_trades().empty());
  EXPECT_TRUE(simulation_->calls().empty());
  EXPECT_TRUE(events_->sent().empty());
}

// The trade is already stored when the registry lock is missed, so the buy succeeds all the same
// and the registration is made up for once the lock is free.
TEST_F(GlobalBuyEngineTest, ARegistryLockHeldPastItsLimitRegistersTheEngineLater) {
  {
    // Held until the end of the block, so nothing can be registered while the checks inside it
    // run.
    runtime::MutexGuard<LockedRegistry::Entries> held = registry_->hold();
    runtime::JoinHandle<runtime::Status> pending = spawn_buy(inputs(token()));
    // The pool's monitor, the new engine's timer and the buy's lock wait.
    ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 2));
    EXPECT_TRUE(sell_engine_starting(kTradeId)) << "stored, its engine not registered yet";
    // Runs out the buy's wait for the registry, which is much shorter than its wait for the
    // configuration.
    clock_.advance(200ms);
    const runtime::Status bought = finish(pending);
    ASSERT_TRUE(bought.ok()) << bought.error();
    EXPECT_TRUE(log_.contains("Timeout accessing trading system - sell engine handle not registered for trade " +
                              kTradeId));
    EXPECT_TRUE(registry_->ids().empty());
    // The engine is still running, waiting for its registration, and no
    // restore may start a second one meanwhile.
    EXPECT_EQ(count_of(events_->wait_for(3), "trades-stats-update"), 1u);
    EXPECT_TRUE(sell_engine_starting(kTradeId));
  }
  // Leaving the block released the lock. The engine appears in the registry first and its starting
  // mark may go a moment later, hence the polling below.
  EXPECT_EQ(registry_->wait_for_running(kTradeId), true);
  EXPECT_TRUE(quorvel::testing::eventually([] { return !sell_engine_starting(kTradeId); }));
}

// Having no registry differs from having a locked one: there is nothing to wait for, so no timeout
// is logged, and all three events still go out.
TEST_F(GlobalBuyEngineTest, WithoutATradingSystemNothingIsRegisteredOrLogged) {
  set_sell_engine_registry(nullptr);
  const auto [bought, printed] = buy(inputs(token()));
  ASSERT_TRUE(bought.ok()) << bought.error();
  EXPECT_FALSE(log_.contains("Timeout accessing trading system"));
  EXPECT_EQ(event_names(events_->wait_for(3)),
            (std::vector<std::string>{"new-trade", "new-trade", "trades-stats-update"}));
}

TEST_F(GlobalBuyEngineTest, AnEngineThatCannotStartEndsTheBuyAfterTheFirstAnnouncement) {
  // The trigger closes the trade within its own insert, so the row exists but is no longer open
  // when the sell engine is about to start.
  sql("CREATE TRIGGER close_at_once AFTER INSERT ON trades BEGIN "
      "UPDATE trades SET status = 'closed' WHERE id = NEW.id; END;");
  const auto [bought, printed] = buy(inputs(token()));
  ASSERT_FALSE(bought.ok());
  EXPECT_EQ(bought.error(), "Cannot start engine for closed trade");
  // The row stays although the buy reports failure; a failed start does not undo the insert. The
  // stored trade's announcement and the statistics come after the start, so only the first event
  // was sent.
  EXPECT_EQ(stored_trades().size(), 1u);
  EXPECT_EQ(event_names(events_->sent()), std::vector<std::string>{"new-trade"});
  EXPECT_TRUE(registry_->ids().empty());
}

// Two routes carry the events: the assembled record goes through the emitter handed to the buy,
// the stored trade and the statistics through the one set for the application. The other tests see
// all three in one recorder.
TEST_F(GlobalBuyEngineTest, TheStoredTradeIsAnnouncedThroughTheApplicationsOwnHandle) {
  // Without an application emitter the later events are dropped with a log line, and the buy still
  // succeeds.
  events::set_event_emitter(nullptr);
  ASSERT_TRUE(buy(inputs(token("NoHandleMint"))).first.ok());
  EXPECT_TRUE(log_.contains("[TRADE CREATED] No app handle available to emit new trade event"));
  EXPECT_EQ(event_names(events_->sent()), std::vector<std::string>{"new-trade"});

  // A separate recorder shows which route each event of the second buy takes.
  auto app = std::make_shared<quorvel::testing::RecordingEmitter>();
  events::set_event_emitter(app);
  wall_.advance(1ms);
  ASSERT_TRUE(buy(inputs(token("HandleMint"))).first.ok());
  EXPECT_EQ(event_names(app->wait_for(2)), (std::vector<std::string>{"new-trade", "trades-stats-update"}));
  // One assembled record from each of the two buys.
  EXPECT_EQ(count_of(events_->sent(), "new-trade"), 2u);
  EXPECT_EQ(count_of(events_->sent(), "trades-stats-update"), 0u);
}

}  // namespace
}  // namespace quorvel::trading::testing
