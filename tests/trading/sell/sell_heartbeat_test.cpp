/*
 * Runs single heartbeats of a sell engine against trades, prices and settings that the tests store
 * first, and checks how the tick ends: skipped, failed, position held, stop loss or sale. A tick
 * reads the trade, settles on a price, works out profit and peak, and then may turn to the
 * strategy and the trailing stop. The flag given to tick says whether this is one of the
 * strategy's checks. The peak outlives a tick, in a cache keyed by trade id, so the tables of
 * cases use a fresh id per row.
 */
#include <chrono>
#include <cmath>
#include <string>

#include <gmock/gmock.h>

#include "cache/trade_monitor_cache.hpp"
#include "config/config_reads.hpp"
#include "support/sell_engine_fixture.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::trading::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;

// Null when the tick failed or ended in another way. The pointer looks into `outcome`, so with a
// temporary argument it is good only until the end of that expression.
const EvaluatedPosition* held(const runtime::Result<TickOutcome>& outcome) {
  return outcome.ok() ? std::get_if<EvaluatedPosition>(&*outcome) : nullptr;
}
const SaleOrder* sale(const runtime::Result<TickOutcome>& outcome) {
  return outcome.ok() ? std::get_if<SaleOrder>(&*outcome) : nullptr;
}
// The position of a tick that held it or stopped its loss.
const EvaluatedPosition* evaluated(const runtime::Result<TickOutcome>& outcome) {
  if (!outcome.ok()) return nullptr;
  if (const auto* stop = std::get_if<StopLossOrder>(&*outcome)) return &stop->position;
  return held(outcome);
}
bool skipped(const runtime::Result<TickOutcome>& outcome) {
  return outcome.ok() && std::holds_alternative<TickSkipped>(*outcome);
}

using SellHeartbeatTest = SellEngineTest;

TEST_F(SellHeartbeatTest, AClosedTradeFailsTheTickAndAMissingOneEndsItQuietly) {
  insert_trade("Closed", 1.0, {{"status", "'closed'"}});
  // With a price in the cache, a missing price can't be what ends either tick.
  cache_price(1.0);
  const runtime::Result<TickOutcome> closed = tick(engine("Closed"), false);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "Trade already closed");
  EXPECT_TRUE(skipped(tick(engine("Missing"), false)));
}

TEST_F(SellHeartbeatTest, ThePriceGuardSettlesOnTheCachePriceOrTheBuyPrice) {
  struct Case {
    const char* mode;
    double cached;
    double settled;
    std::vector<std::string> warned;
    std::string printed;
  };
  const std::string watching = "🔴 [SELL-ENGINE-REAL] Using cache price for monitoring (Jupiter used only for execution)\n";
  // The guard trips when the price is more than 1000 % above the buy price: 20 against 1 is 1900
  // %, 11 is exactly 1000 %. 0.05 is 95 % below, and a fall can't exceed 100 %. "REAL" gets the
  // simulation's warning, as the mode is compared with its case. A real price equal to the buy
  // price prints no "valid" line.
  const Case cases[] = {
      {"simulation", 20.0, 1.0,
       {"🚨 [SELL-ENGINE-SIM] CORRUPTED PRICE DATA DETECTED for " + std::string(kMint) + "!",
        "   Cache price: 20.000000000000 SOL/token", "   Buy price: 1.000000000000 SOL/token", "   Difference: 1900%",
        "   ✅ PROTECTION: Using buy_price as fallback in simulation"},
       ""},
      {"simulation", 11.0, 11.0, {}, ""},  // exactly 1000 % off is kept
      {"simulation", 0.05, 0.05, {}, ""},  // below the buy price it can never trip (and the loss is stopped)
      {"REAL", 20.0, 1.0, {"🚨 [SELL-ENGINE-SIM] CORRUPTED PRICE DATA DETECTED"}, ""},
      {"real", 1.125, 1.125, {}, watching + "✅ [SELL-ENGINE-REAL] Cache price valid: 1.125000000000 SOL/token (+12.50% from buy)\n"},
      {"real", 0.97, 0.97, {}, watching + "✅ [SELL-ENGINE-REAL] Cache price valid: 0.970000000000 SOL/token (-3.00% from buy)\n"},
      {"real", 1.0, 1.0, {}, watching},
      {"real", 20.0, 1.0,
       {"🚨 [SELL-ENGINE-REAL] CORRUPTED CACHE PRICE DETECTED!", "   Cache price: 20.000000000000 SOL/token",
        "   Buy price (Jupiter): 1.000000000000 SOL/token",
        "   Difference: 1900% (indicates wrong decimals or corrupted feed)",
        "   🔧 FALLBACK: Using buy_price as starting point for monitoring"},
       watching},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " at " + std::to_string(c.cached));
    const std::string id = "T" + std::to_string(++n);
    insert_trade(id, 1.0, {{"mode", std::string("'") + c.mode + "'"}});
    cache_price(c.cached);
    log_.clear();
    ::testing::internal::CaptureStdout();
    const runtime::Result<TickOutcome> outcome = tick(engine(id), false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    ASSERT_NE(evaluated(outcome), nullptr);
    EXPECT_EQ(evaluated(outcome)->current_price, c.settled);
    for (const std::string& line : c.warned) EXPECT_EQ(log_.count(line), 1u) << line;
    // Holds the row to one guard: the simulation's and the real one's warnings both contain this
    // word.
    EXPECT_EQ(log_.count("CORRUPTED"), c.warned.empty() ? 0u : 1u);
  }
}

TEST_F(SellHeartbeatTest, WithoutACachedTokenOrAPositivePriceNothingIsEvaluated) {
  insert_trade("Sim", 1.0);
  insert_trade("Real", 1.0, {{"mode", "'real'"}});
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(skipped(tick(engine("Sim"), false)));
  EXPECT_TRUE(skipped(tick(engine("Real"), false)));
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log_.count("⚠️ [SELL-ENGINE-REAL] Token not in cache, skipping this cycle"), 1u);

  // NaN has to stay last, because the log is cleared in each round and the check after the loop
  // reads what the last one left.
  for (const double price : {0.0, -0.5, std::nan("")}) {
    cache_price(price);
    log_.clear();
    EXPECT_TRUE(skipped(tick(engine("Sim"), false)));
    EXPECT_EQ(log_.count("[SELL-ENGINE] Invalid price ("), 1u) << price;
    EXPECT_EQ(log_.count("[TRAILING-STOP-CHECK]"), 0u);
  }
  EXPECT_TRUE(log_.contains("[SELL-ENGINE] Invalid price (NaN) for trade Sim, skipping heartbeat"));
  cache_price(-0.5);
  (void)tick(engine("Sim"), false);
  EXPECT_TRUE(log_.contains("[SELL-ENGINE] Invalid price (-0.5) for trade Sim, skipping heartbeat"));
}

TEST_F(SellHeartbeatTest, ProfitIsDecimalAndThePeakIsStoredOnlyWhenItRises) {
  insert_trade("T", 1.0, {{"max_change_pct", "12.5"}});
  // In doubles this loss comes out as -15.000000000000002; the exact comparison below needs the
  // decimal result.
  cache_price(0.85);
  const runtime::Result<TickOutcome> loss = tick(engine("T"), false);
  ASSERT_NE(held(loss), nullptr);
  EXPECT_EQ(held(loss)->current_profit_pct, -15.0);
  EXPECT_EQ(held(loss)->peak_profit_pct, 12.5);

  // 10 % is under the trade's 12.5 %, so neither cache is written; 13 % then goes to both, as a
  // percentage in the monitor cache and as a price in the trade cache.
  cache_price(1.1);
  EXPECT_EQ(held(tick(engine("T"), false))->peak_profit_pct, 12.5);
  EXPECT_EQ(cache::trade_monitor_cache().get("max_change_T"), std::nullopt);
  EXPECT_TRUE(trade_cache_->applied().empty());

  cache_price(1.13);
  EXPECT_EQ(held(tick(engine("T"), false))->peak_profit_pct, 13.0);
  EXPECT_EQ(cache::trade_monitor_cache().get("max_change_T"), 13.0);
  EXPECT_THAT(trade_cache_->applied(), ElementsAre(Pair("T", 1.13)));

  // The stored peak holds over the trade's own figure until it expires.
  cache_price(1.1);
  EXPECT_EQ(held(tick(engine("T"), false))->peak_profit_pct, 13.0);
  // An hour ends the stored 13 %, and the peak falls back to the 12.5 % of the trade itself.
  clock_.advance(3600s);
  cache_price(1.1);
  EXPECT_EQ(held(tick(engine("T"), false))->peak_profit_pct, 12.5);

  // A buy price of 0 would mean a division by zero; the profit counts as 0.
  insert_trade("Free", 0.0);
  EXPECT_EQ(held(tick(engine("Free"), false))->current_profit_pct, 0.0);
}

TEST_F(SellHeartbeatTest, AnAutoSellForbiddenTradeKeepsItsPeakAndIsNeverSold) {
  // At 0.1 the loss is 90 %, which is above the old peak of -95 %, so the peak still rises to -90
  // although the tick is skipped. Neither that loss nor the strategy's standing answer to sell
  // leads to an order.
  insert_trade("T", 1.0, {{"auto_sell_forbidden", "1"}, {"max_change_pct", "-95"}});
  cache_price(0.1);
  exit_->answer(strategy::SellSignal{true, "always"});
  EXPECT_TRUE(skipped(tick(engine("T"), true)));
  EXPECT_EQ(cache::trade_monitor_cache().get("max_change_T"), -90.0);
  EXPECT_TRUE(exit_->asked().empty());
  EXPECT_EQ(log_.count("[TRAILING-STOP-CHECK]"), 0u);
}

TEST_F(SellHeartbeatTest, TheStopLossThresholdAndTheConfigurationFallBackTogether) {
  insert_trade("T", 1.0);
  cache_price(1.0);
  config::GlobalTradingConfig config;
  config.stop_loss_pct = 30.0;
  store_config(config);
  EXPECT_EQ(held(tick(engine("T"), false))->stop_loss_threshold_pct, 30.0);
  config.stop_loss_pct = 0.0;
  store_config(config);
  EXPECT_EQ(held(tick(engine("T"), false))->stop_loss_threshold_pct, 15.0);

  // Without the reads no configuration can be loaded, and the tick goes on with the defaults
  // instead of failing.
  config::set_pool_config_reads(nullptr);
  const runtime::Result<TickOutcome> fallback = tick(engine("T"), false);
  ASSERT_NE(held(fallback), nullptr);
  EXPECT_EQ(held(fallback)->stop_loss_threshold_pct, 15.0);
  EXPECT_EQ(held(fallback)->config, config::default_strategy_configs());
}

TEST_F(SellHeartbeatTest, TheStrategyIsAskedOnlyOnItsCheckOfAnAutomaticTrade) {
  insert_trade("Auto", 1.0, {{"max_change_pct", "15"}});
  insert_trade("Manual", 1.0, {{"auto", "0"}});
  cache_price(1.2);
  exit_->answer(strategy::SellSignal{true, "target reached"});

  // Each of these two ticks lacks one condition: the first isn't a strategy check, the second is
  // one for a trade that isn't automatic.
  EXPECT_NE(held(tick(engine("Auto"), false)), nullptr);
  EXPECT_NE(held(tick(engine("Manual"), true)), nullptr);
  EXPECT_TRUE(exit_->asked().empty());

  const runtime::Result<TickOutcome> exit = tick(engine("Auto"), true);
  ASSERT_NE(sale(exit), nullptr);
  EXPECT_EQ(sale(exit)->reason, "🎯 STRATEGY EXIT: target reached");
  ASSERT_EQ(exit_->asked().size(), 1u);
  const strategy::PositionState asked = exit_->asked().front();
  // 1.2 - 1.0 isn't exactly 0.2 in doubles, so the profit gets a few units of tolerance in its
  // last place; the peak must be exactly 20.
  EXPECT_DOUBLE_EQ(asked.current_profit_pct, (1.2 - 1.0) / 1.0 * 100.0);
  EXPECT_EQ(asked.peak_profit_pct, 20.0);
  ASSERT_TRUE(asked.held_ms.has_value());
  EXPECT_GT(*asked.held_ms, 1'700'000'000'000);
  EXPECT_EQ(log_.count("[STRATEGY-EXIT] Trade Auto: 🎯 STRATEGY EXIT: target reached"), 1u);
  EXPECT_EQ(log_.count("SELL TRIGGERED: Auto - 🎯 STRATEGY EXIT: target reached"), 1u);

  // A strategy that can't answer costs only a log line: the position is held and the tick
  // succeeds.
  exit_->answer(runtime::Result<strategy::SellSignal>::failure("no candles"));
  EXPECT_NE(held(tick(engine("Auto"), true)), nullptr);
  EXPECT_EQ(log_.count("[STRATEGY-EXIT] Error checking exit for trade Auto: no candles"), 1u);
}

TEST_F(SellHeartbeatTest, TheTrailingStopSellsWhenTheProfitFallsToItsLevel) {
  struct Case {
    double peak;
    double price;
    double protection;
    nlohmann::json custom;
    bool enabled;
    std::string reason;  // empty: no sale
  };
  const nlohmann::json none = nlohmann::json::object();
  // With a retrace of 20 %, a peak of 50 sells at 40 and holds at 40.01. A peak of 12 gives a
  // level of 9.6, so 9 % sells and 10 % holds, unless a protection of 10 lifts the level to 10. A
  // JSON `true` switches the stop off; 1 and "true" don't.
  const Case cases[] = {
      {50.0, 1.4, 5.0, none, true, "🔒 TRAILING STOP 40.00% (peak 50.00%, threshold 40.00%)"},
      {50.0, 1.4001, 5.0, none, true, ""},
      {12.0, 1.09, 5.0, none, true, "🔒 TRAILING STOP 9.00% (peak 12.00%, threshold 9.60%)"},
      {12.0, 1.1, 5.0, none, true, ""},
      {12.0, 1.1, 10.0, none, true, "🔒 TRAILING STOP 10.00% (peak 12.00%, threshold 10.00%)"},
      {10.0, 1.0, 5.0, none, true, ""},  // a peak at the minimum profit does not arm it
      {50.0, 1.0, 5.0, none, false, ""},
      {50.0, 1.0, 5.0, {{"ignore_trailing_stop", true}}, true, ""},
      {50.0, 1.4, 5.0, {{"ignore_trailing_stop", 1}}, true, "🔒 TRAILING STOP 40.00% (peak 50.00%, threshold 40.00%)"},
      {50.0, 1.4, 5.0, {{"ignore_trailing_stop", "true"}}, true, "🔒 TRAILING STOP 40.00% (peak 50.00%, threshold 40.00%)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("peak " + std::to_string(c.peak) + " at " + std::to_string(c.price) + " " + c.custom.dump());
    const std::string id = "T" + std::to_string(++n);
    config::GlobalTradingConfig config;
    config.trailing_stop_enabled = c.enabled;
    config.trailing_retrace_pct = 20.0;
    config.min_trailing_protection = c.protection;
    config.min_profit_for_trailing = 10.0;
    store_config(config, c.custom);
    insert_trade(id, 1.0, {{"max_change_pct", utils::plain_number(c.peak)}});
    cache_price(c.price);
    log_.clear();
    const runtime::Result<TickOutcome> outcome = tick(engine(id), false);
    if (c.reason.empty()) {
      EXPECT_NE(held(outcome), nullptr);
      EXPECT_EQ(log_.count("SELL TRIGGERED"), 0u);
      continue;
    }
    ASSERT_NE(sale(outcome), nullptr);
    const SaleOrder& order = *sale(outcome);
    EXPECT_EQ(order.reason, c.reason);
    EXPECT_EQ(order.position.trade.id, id);
    EXPECT_EQ(order.position.current_price, c.price);
    EXPECT_EQ(order.position.peak_profit_pct, c.peak);
    EXPECT_EQ(order.position.config.global_config, config);
    EXPECT_EQ(log_.count("[TRAILING-STOP] TRIGGERED for trade " + id + ": " + c.reason), 1u);
    EXPECT_EQ(log_.count("SELL TRIGGERED: " + id + " - " + c.reason), 1u);
  }
}

TEST_F(SellHeartbeatTest, TheTrailingCheckLineFollowsTheThrottle) {
  config::GlobalTradingConfig config;
  config.trailing_stop_enabled = false;
  config.min_profit_for_trailing = 10.0;
  store_config(config, {{"ignore_trailing_stop", true}});
  insert_trade("T", 1.0, {{"max_change_pct", "12.346"}});
  cache_price(1.0);
  (void)tick(engine("T"), false);
  // The line is written even with the stop disabled and ignored, and 12.346 is rounded to 12.35.
  // Its last word is only the comparison of the peak with the minimum profit.
  EXPECT_EQ(log_.count("[TRAILING-STOP-CHECK] enabled=false, ignored=true, max_change=12.35% > min_profit=10.0% = true"),
            1u);

  // A quiet start: after the first updates, within 5 s, an unchanged profit is not logged.
  SellEngineRun run{events_, 7, runtime::Clock::now()};
  // The profit at a price of 1.0 is 0 too, so there is no move from this reference that would
  // break the quiet.
  run.last_logged_profit_pct = 0.0;
  log_.clear();
  (void)runtime::block_on(engine("T").evaluate_heartbeat(run, false));
  EXPECT_EQ(log_.count("[TRAILING-STOP-CHECK]"), 0u);
  EXPECT_EQ(run.last_logged_profit_pct, 0.0);
}

}  // namespace
}  // namespace quorvel::trading::testing
