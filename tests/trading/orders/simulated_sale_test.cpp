// A simulated sale of the whole position: the execution report, the fee
// estimate (from the sell simulation or its fallback), the close with fees
// and its retry rule, the events; and the tick that sells nothing.
#include "trading/orders/simulated_sale.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "support/operation_channels.hpp"
#include "support/sale_fixture.hpp"
#include "trading/sell/sale_estimate.hpp"

namespace quorvel::trading::testing {
namespace {

using nlohmann::json;
using quorvel::testing::count_of;
using quorvel::testing::RecordingEmitter;
using quorvel::testing::event_names;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The exit strategy's own text is only "target", as set in SetUp; the sale puts the rest in front
// of it. The stored close reason and the event must both carry the whole string.
constexpr const char* kSimulatedReason = "🎯 STRATEGY EXIT: target";

// The exit strategy answers every tick with a sell signal, so one heartbeat() on an inserted
// position runs the whole sale. A test that wants no sale has to replace the answer first.
class SimulatedSaleTest : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    config::GlobalTradingConfig config;
    config.timeframe_mode = config::TimeframeMode::Live;
    // The sale's figures do not show this 1 %: the fallback report prints 600 bps and the reused
    // quote holds 2500.
    config.slippage_percentage = 1.0;
    store_config(config);
    exit_->answer(strategy::SellSignal{true, "target"});
  }
  // 1,000 tokens bought at 0.000008, now at 0.00001.
  void insert_position(const std::string& id, const quorvel::testing::Columns& columns = {}) {
    // The values are SQL literals, not plain strings, so a text column needs its own quotes, as in
    // {"mode", "'REAL'"}.
    quorvel::testing::Columns all{{"amount_sol", "0.008"},
                                  {"original_token_amount", "1000"},
                                  {"remaining_token_amount", "1000"}};
    // The caller's columns replace the defaults of the same name and add the others.
    for (const auto& [name, literal] : columns) all[name] = literal;
    insert_trade(id, 0.000008, all);
    // At this price the position is worth 1000 * 0.00001 = 0.01 SOL against 0.008 SOL paid, a
    // gross gain of 0.002 SOL.
    cache_price(0.00001);
  }
  // Takes a new snapshot of the sent events and returns a pointer into it, or null if the name was
  // not sent. The next call overwrites the snapshot, so an earlier pointer must not be used after
  // it.
  const RecordingEmitter::Sent* first_event(const std::string& name) {
    sent_ = events_->sent();
    for (const auto& s : sent_) {
      if (s.event == name) return &s;
    }
    return nullptr;
  }
  // Keeps the snapshot alive behind the pointers of first_event(). It stays empty until that is
  // called, so a test reading it directly has to call first_event() before.
  std::vector<RecordingEmitter::Sent> sent_;
};

// answer_simulation() is not called here, so the fee step finds no simulation and the figures come
// from fallback_sell_breakdown().
TEST_F(SimulatedSaleTest, AFailedSimulationFallsBackAndTheTradeClosesWithTheEstimate) {
  insert_position("T1");
  const runtime::Status sold = heartbeat("T1");
  ASSERT_TRUE(sold.ok()) << sold.error();

  EXPECT_EQ(log_.count("⚠️ Helius sell simulation failed, using fallback: "), 1u);
  EXPECT_EQ(log_.count("⚠️ [SELL-ALL-SIM] No simulation details available from fee calculation"), 1u);
  EXPECT_EQ(log_.count("Trade T1 closed: 🎯 STRATEGY EXIT: target at 0.000010"), 1u);
  // Worked through: 1000 tokens at 0.00001 make 0.01 SOL; 6 % slippage takes 0.0006 and leaves
  // 0.0094 gross; the platform fee is 0.5 % of that, 0.000047. All fees together are 0.000102, so
  // 0.0094 - 0.000102 = 0.009298 is the net amount. Slippage is not counted among the fees.
  const records::FeeBreakdown fallback = fallback_sell_breakdown(1000.0, 0.00001, 6.0);
  EXPECT_NEAR(fallback.gross_amount_sol, 0.0094, 1e-15);
  EXPECT_NEAR(fallback.quorvel_platform_fee_sol, 0.000047, 1e-15);
  EXPECT_NEAR(fallback.slippage_impact_sol, 0.0006, 1e-15);
  EXPECT_NEAR(fallback.total_fees_sol, 0.000102, 1e-15);
  EXPECT_NEAR(fallback.net_amount_sol, 0.009298, 1e-15);
  // This is the net amount per token, 0.009298 / 1000, so the tolerance is a thousand times
  // smaller too.
  EXPECT_NEAR(fallback.effective_price, 0.000009298, 1e-18);

  const records::TradeRecord closed = stored_trade("T1");
  EXPECT_EQ(closed.status, "closed");
  EXPECT_EQ(closed.close_reason, kSimulatedReason);
  // The stored sell price is the market price, not the effective price of 0.000009298.
  EXPECT_DOUBLE_EQ(*closed.sellPrice, 0.00001);
  EXPECT_NEAR(closed.pnl, 0.002, 1e-12);
  // The net result is 0.002 - 0.000102. The slippage of 0.0006 is not taken off here.
  EXPECT_NEAR(closed.net_pnl, 0.001898, 1e-12);
  EXPECT_NEAR(closed.total_fees_sol, 0.000102, 1e-12);
  EXPECT_EQ(closed.sell_fees_breakdown, fallback.to_json());
  // The column is compared as text, so the order of the members counts: input_amount_sol comes
  // first, which an alphabetical order would not give.
  EXPECT_THAT(*closed.sell_fees_breakdown, StartsWith(R"({"input_amount_sol":0.0,"gross_amount_sol":)"));
  EXPECT_FALSE(closed.sell_response_raw.has_value());

  // The percentages have different bases: 23.73 % is the net result over the 0.008 SOL paid, while
  // 5.10 % is the fees over the gross gain, 0.000102 / 0.002.
  for (const char* line : {"║   [SELL-T1] Success: true", "║   [SELL-T1]   Slippage: 600 bps (6.00%)",
                           "║   [SELL-T1] Total Fee: 0.000102000 SOL", "║   [SELL-T1] Output SOL: 0.009298000",
                           "🎮 [SIMULATION-MODE] Full fees: 0.000102000 SOL, net P&L: 0.001898000 SOL",
                           "║   [SELL-T1] Net P&L: 0.001898000 SOL (23.73%)",
                           "💸 [SELL-ENGINE] SELL FEES RESULT: total_fees_sol=0.000102000, net_pnl=0.001898000, "
                           "fee_percentage=5.10%",
                           "🔍 [SELL-ENGINE] Mode bytes: [115, 105, 109, 117, 108, 97, 116, 105, 111, 110]",
                           "🔍 [SELL-ENGINE] Comparison result: trade.mode == 'real' = false",
                           "🚨 [CLOSE-TRADE-DEBUG] About to close trade T1 with reason: '🎯 STRATEGY EXIT: target'",
                           "📊 [SELL-ENGINE] Analytics update emitted - PortfolioChart will refresh"}) {
    EXPECT_EQ(printed_count(line), 1u) << line;
  }
  EXPECT_LT(printed_at("║[SELL-T1]  🎭 STEP 3: HELIUS SIMULATION (SIMULATION MODE)"),
            printed_at("║[SELL-T1]  ⏱️  STEP 4: PRICE/TIME DELTA"));
  const std::size_t banner = printed_at("💸 [SELL-T1] *** SELL SIGNAL TRIGGERED ***");
  // Both bounds have to hold before printed_[banner - 1] is read, hence ASSERT and not EXPECT.
  ASSERT_GT(banner, 0u);
  ASSERT_LT(banner, printed_.size());
  std::string rule;
  // The rule character takes several bytes in UTF-8, so the std::string constructor that repeats
  // one char cannot build this line.
  for (int i = 0; i < 63; ++i) rule += "═";
  EXPECT_EQ(printed_[banner - 1], rule);

  const auto* trade_closed = first_event("trade-closed");
  ASSERT_NE(trade_closed, nullptr);
  // EXPECT_EQ compares doubles bit for bit, so the expected value is written as the calculation;
  // the literal 0.002 could differ in the last digit.
  EXPECT_EQ(trade_closed->value["pnl_sol"].get<double>(), 1000.0 * (0.00001 - 0.000008)) << "gross, not net";
  EXPECT_EQ(trade_closed->value["reason"], kSimulatedReason);
  EXPECT_EQ(trade_closed->value["trade_id"], "T1");
  // Pins the size of the payload, so a member added to the event fails here.
  EXPECT_EQ(trade_closed->value.size(), 7u);
  const std::vector<std::string> names = event_names(sent_);
  // A name that was not sent gets the index names.size(). The second check below therefore proves
  // that closed-trade was sent, and with the first that trade-closed came before it.
  const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("trade-closed"), at("closed-trade"));
  EXPECT_LT(at("closed-trade"), static_cast<long>(names.size()));
  EXPECT_EQ(count_of(sent_, "trade-update"), 0u) << "a sale writes no price back";
  EXPECT_EQ(log_.count("📱 [TELEGRAM] Attempting to send trade notification for trade T1..."), 1u);
}

TEST_F(SimulatedSaleTest, ASimulationIsReusedAsTheRawSellResponse) {
  answer_simulation();
  insert_position("T2", {{"mint", "'" + real_mint_ + "'"}});
  cache_real_price(0.00001);
  ASSERT_TRUE(heartbeat("T2").ok());
  EXPECT_EQ(log_.count("✅ [SELL-ALL-SIM] Reusing simulation from fee calculation (no duplicate Jupiter call)"), 1u);
  // A single quote request shows that the fee estimate and the stored response share one
  // simulation.
  EXPECT_EQ(api_.requests(fakes::SwapApi::Route::Quote).size(), 1u);
  const records::TradeRecord closed = stored_trade("T2");
  ASSERT_TRUE(closed.sell_response_raw.has_value());
  // The order of members can only be checked on the stored text; it is gone once the text is
  // parsed.
  EXPECT_THAT(*closed.sell_response_raw, StartsWith(R"({"calculated_values":{"effective_price":)"));
  const json raw = json::parse(*closed.sell_response_raw);
  EXPECT_THAT(raw["signature"].get<std::string>(), StartsWith("SIM_"));
  EXPECT_EQ(raw["helius_simulation"]["unitsConsumed"], 150000);
  EXPECT_TRUE(raw["helius_simulation"]["err"].is_null());
  EXPECT_EQ(raw["helius_simulation"]["logs"], json({"Program A invoke [1]", "Program A success"}));
  EXPECT_EQ(raw["jupiter_quote"]["slippage_bps"], 2500);
  EXPECT_EQ(raw["jupiter_quote"]["price_impact_pct"], "0");
  // The amount is 1000 tokens times 10^9.
  EXPECT_EQ(raw["jupiter_quote"]["in_amount"], 1'000'000'000'000u);
  EXPECT_EQ(raw["simulation_mode"], true);
  EXPECT_EQ(raw["success"], true);
  EXPECT_EQ(printed_count("║   [SELL-T2] Program Logs:"), 1u);
  EXPECT_EQ(printed_count("║     [SELL-T2] Program A success"), 1u);
}

TEST_F(SimulatedSaleTest, RawAmountsSaturateAndNonFiniteFiguresAreNull) {
  struct Case {
    double tokens, out_amount;
    std::uint64_t in_lamports, out_lamports;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The second case gives 1e11 * 1e9 = 1e20, above the 64-bit maximum of about 1.8e19, and is held
  // at that maximum. A negative amount and NaN both become 0.
  for (const Case& c : std::vector<Case>{{1.5, 0.25, 1'500'000'000, 250'000'000},
                                         {1e11, -1.0, std::numeric_limits<std::uint64_t>::max(), 0},
                                         {nan, nan, 0, 0}}) {
    SCOPED_TRACE(c.tokens);
    swap::SwapSimulationResult simulation;
    simulation.out_amount = c.out_amount;
    simulation.effective_price = nan;
    // The trip through text is needed: nlohmann::json turns a non-finite number into null when it
    // is dumped, not when it is assigned.
    const json raw = json::parse(simulated_sell_response(simulation, c.tokens).dump());
    EXPECT_EQ(raw["jupiter_quote"]["in_amount"].get<std::uint64_t>(), c.in_lamports);
    EXPECT_EQ(raw["jupiter_quote"]["out_amount"].get<std::uint64_t>(), c.out_lamports);
    EXPECT_TRUE(raw["calculated_values"]["effective_price"].is_null());
  }
}

TEST_F(SimulatedSaleTest, ACloseTheWorkerDidNotAnswerWaitsForTheNextTickAndOthersFail) {
  int next = 0;
  for (const CloseRefusal& c : close_refusals()) {
    SCOPED_TRACE(c.text);
    const std::string id = "R" + std::to_string(++next);
    insert_position(id);
    // Emptied for each refusal, so that the counts of 1 below belong to this case alone.
    log_.clear();
    const std::size_t events_before = events_->sent().size();
    const runtime::Status sold = heartbeat_refusing_close(id, c.text);
    // A refusal of this kind is no error for the caller: the heartbeat succeeds and the trade
    // stays open, which is what lets a later tick try the close again.
    if (c.retried) {
      EXPECT_TRUE(sold.ok()) << sold.error();
      EXPECT_EQ(log_.count("[SELL-ENGINE] Database worker issue for trade " + id + ": "), 1u);
      EXPECT_EQ(log_.count("[SELL-ENGINE] ⚠️  Trade closure will retry in next heartbeat cycle"), 1u);
    } else {
      ASSERT_FALSE(sold.ok());
      EXPECT_THAT(sold.error(), StartsWith("Trade closure failed: "));
      EXPECT_THAT(sold.error(), HasSubstr(c.text));
      EXPECT_EQ(log_.count("Failed to close " + id + ": "), 1u);
    }
    EXPECT_EQ(stored_trade(id).status, "open");
    EXPECT_EQ(events_->sent().size(), events_before) << "no events after a failed close";
    EXPECT_EQ(printed_count("Analytics update emitted"), 0u);
    EXPECT_EQ(log_.count("[TELEGRAM]"), 0u);
    // The refused close left the trade open; closing it by hand keeps it out of the following
    // cases.
    sql("UPDATE trades SET status = 'closed' WHERE id = '" + id + "'");
  }
}

// The mode is compared with 'real' exactly, capitals included, so any other spelling takes the
// simulated path and no order is requested.
TEST_F(SimulatedSaleTest, ATradeMarkedRealInCapitalsIsSimulated) {
  insert_position("Caps", {{"mode", "'REAL'"}});
  ASSERT_TRUE(heartbeat("Caps").ok());
  EXPECT_EQ(printed_count("🔍 [SELL-ENGINE] Mode bytes: [82, 69, 65, 76]"), 1u);
  EXPECT_EQ(printed_count("⏰ Will execute SIMULATED sell"), 1u);
  EXPECT_TRUE(api_.requests(fakes::SwapApi::Route::Order).empty());
  EXPECT_EQ(stored_trade("Caps").status, "closed");
}

TEST_F(SimulatedSaleTest, ATickWithoutASaleWritesThePriceBack) {
  exit_->answer(strategy::SellSignal{});
  insert_position("Held");
  // Replaces the price cached by insert_position(). From 0.000008 to 0.0000096 is a rise of 20 %,
  // the changePct expected below.
  cache_price(0.0000096);
  ASSERT_TRUE(heartbeat("Held").ok());
  const records::TradeRecord held = stored_trade("Held");
  EXPECT_EQ(held.status, "open");
  EXPECT_DOUBLE_EQ(held.currentPrice, 0.0000096);
  EXPECT_DOUBLE_EQ(held.changePct, 20.0);
  const auto* update = first_event("trade-update");
  ASSERT_NE(update, nullptr);
  EXPECT_THAT(trade_cache_->applied(), Contains(std::pair<std::string, double>("Held", 0.0000096)));

  // The pool's write channel closed: the price stays, the trade is still shown.
  const auto cut_off =
      std::make_shared<const database::DatabasePool>(database::testing::closed_sender(), pool_->read_tx());
  // Differs from the stored 0.0000096, so a write that got through would show in the column.
  cache_price(0.00001);
  const std::size_t updates = count_of(events_->sent(), "trade-update");
  SellEngineRun run{events_, 20, runtime::Clock::now()};
  // The engine is built by hand because it needs the cut-off pool, which still reads through pool_
  // but cannot write.
  const IndividualSellEngine engine =
      std::move(IndividualSellEngine::from_parts("Held", cut_off, bus_, manager_, 1000).engine);
  // The failed write is logged and does not fail the tick, and the update event still goes out.
  ASSERT_TRUE(runtime::block_on(engine.process_heartbeat(run, false)).ok());
  EXPECT_EQ(log_.count("Failed to update trade current_price in DB for Held: Database pool disconnected"), 1u);
  EXPECT_DOUBLE_EQ(stored_trade("Held").currentPrice, 0.0000096);
  EXPECT_EQ(count_of(events_->sent(), "trade-update"), updates + 1);
}

}  // namespace
}  // namespace quorvel::trading::testing
