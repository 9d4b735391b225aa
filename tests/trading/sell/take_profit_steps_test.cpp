// Take-profit steps of "partial_steps" trades: diagnostics, sizing and the
// last step, the record through the pool with its event, and the real step
// with its fee and raw result, settled rather than sold again after a
// failed record.
#include "trading/sell/take_profit_steps.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "records/trade_step.hpp"
#include "support/sale_fixture.hpp"
#include "swap/close_claim.hpp"
#include "trades/close_trade_by_id.hpp"
#include "trading/sell/stored_sale.hpp"
#include "trading/sell/unrecorded_sales.hpp"

namespace quorvel::trading::testing {
namespace {

using nlohmann::json;
using quorvel::testing::count_of;
using Route = fakes::SwapApi::Route;
using ::testing::HasSubstr;

// A step in short form; without a status it is still to be sold.
struct StepPlan {
  double target, sell;
  const char* status = "pending";
};

// Numbers the ids step1, step2 and so on in list order, which is how tests name a step, and
// returns the JSON in single quotes, ready to be used as an SQL value.
std::string steps_literal(const std::vector<StepPlan>& plans) {
  std::vector<records::TradeStep> steps;
  int next = 0;
  for (const StepPlan& p : plans) {
    records::TradeStep step;
    step.id = "step" + std::to_string(++next);
    step.profit_pct_target = p.target;
    step.sell_percentage = p.sell;
    step.status = p.status;
    steps.push_back(step);
  }
  std::string text;
  records::steps_to_json(steps, text);
  return "'" + text + "'";
}

class TakeProfitStepsTest : public SaleTest {
 protected:
  // 1,000 tokens bought for 1 SOL.
  void insert_stepped(const std::string& id, const std::vector<StepPlan>& plans,
                      const quorvel::testing::Columns& columns = {}) {
    quorvel::testing::Columns all{{"take_profit_mode", "'partial_steps'"},
                                  {"steps_json", steps_literal(plans)},
                                  {"original_token_amount", "1000"},
                                  {"remaining_token_amount", "1000"}};
    // Columns from the caller replace the defaults of the same name, so a test gives only what
    // differs.
    for (const auto& [name, literal] : columns) all[name] = literal;
    insert_trade(id, 0.001, all);
  }
  // Goes through all events sent since the test began, so a test with several trades compares the
  // count with an earlier one.
  std::vector<json> step_events() const {
    std::vector<json> out;
    for (const auto& s : events_->sent()) {
      if (s.event == "take-profit-executed") out.push_back(s.value);
    }
    return out;
  }
  // The log is cleared first, so counts afterwards cover this tick alone. A failed assertion in
  // here leaves only the helper; the test itself goes on.
  void tick_at(const std::string& id, double price) {
    cache_price(price);
    log_.clear();
    const runtime::Status ticked = heartbeat(id);
    ASSERT_TRUE(ticked.ok()) << ticked.error();
  }
};

TEST_F(TakeProfitStepsTest, StepsSellTheirShareAndTheLastSellsWhatIsLeft) {
  insert_stepped("T1", {{20, 50}, {50, 100}});
  // 0.00125 against 0.001 is 25 % up, enough for the 20 % step and not for the 50 % one.
  tick_at("T1", 0.00125);
  EXPECT_EQ(log_.count("[TAKE-PROFIT-DEBUG] Trade T1: current_profit=25.00%, pending_steps=2, total_steps=2"), 1u);
  EXPECT_EQ(log_.count("[TAKE-PROFIT-DEBUG]   Step #1: target=20.0%, sell=50.0%, status=pending, reached=true"), 1u);
  EXPECT_EQ(log_.count("[TAKE-PROFIT-DEBUG]   Step #2: target=50.0%, sell=100.0%, status=pending, reached=false"), 1u);
  EXPECT_EQ(log_.count("[TAKE-PROFIT] Step 1 triggered! Target: 20.0%, Current: 25.00%, Sell: 50.0%"), 1u);
  records::TradeRecord after = stored_trade("T1");
  EXPECT_EQ(after.status, "partial");
  EXPECT_DOUBLE_EQ(after.remaining_token_amount, 500.0);
  // 500 tokens at 0.00125 fetch 0.625 SOL. They cost 0.5, which makes 0.125 realized, and the 500
  // still held are up by another 0.125.
  EXPECT_DOUBLE_EQ(after.total_sold_sol, 0.625);
  EXPECT_NEAR(after.realized_pnl, 0.125, 1e-12);
  EXPECT_NEAR(after.pnl, 0.25, 1e-12) << "the step's profit and the 500 still held";
  ASSERT_EQ(after.steps.size(), 2u);
  EXPECT_EQ(after.steps[0].status, "executed");
  EXPECT_EQ(after.steps[1].status, "pending");
  ASSERT_EQ(step_events().size(), 1u);
  EXPECT_EQ(step_events()[0], json({{"current_pct", 25.0}, {"price", 0.00125}, {"sell_percentage", 50.0},
                                    {"sol_amount", 500 * 0.00125}, {"step", 1}, {"target_pct", 20.0},
                                    {"trade_id", "T1"}}));

  // A tick without a step keeps what the step made.
  tick_at("T1", 0.00122);
  // 0.125 from the step plus 500 times 0.00022, or 0.11, for the rest. A tick that looked only at
  // the held tokens would lose the first part.
  EXPECT_NEAR(stored_trade("T1").pnl, 0.125 + 500 * (0.00122 - 0.001), 1e-12);

  // At 60 % both targets are reached, but the first step is executed already and stays out.
  tick_at("T1", 0.0016);
  EXPECT_EQ(log_.count("[TAKE-PROFIT-DEBUG]   Step #1: target=20.0%, sell=50.0%, status=executed, reached=true"), 1u);
  EXPECT_EQ(log_.count("[TAKE-PROFIT] Step 1 triggered"), 0u);
  EXPECT_EQ(log_.count("[TAKE-PROFIT] LAST STEP - selling ALL remaining tokens: 500.000000"), 1u);
  after = stored_trade("T1");
  EXPECT_EQ(after.status, "closed");
  EXPECT_DOUBLE_EQ(after.remaining_token_amount, 0.0);
  EXPECT_EQ(step_events().size(), 1u) << "no event for the step that closed the trade";
  EXPECT_EQ(log_.count("[TRAILING-STOP-CHECK]"), 0u) << "the tick ends with the close";
}

TEST_F(TakeProfitStepsTest, StepsReachedTogetherSellInListOrderEachSizedFromWhatIsLeft) {
  insert_stepped("T2", {{20, 30}, {50, 100}});
  // At 60 % up both steps are due in one tick. The first sells 30 % of 1,000, the last all of the
  // 700 left, so the trade fetches 1.6 SOL for a cost of 1.
  tick_at("T2", 0.0016);
  EXPECT_EQ(log_.count("[TAKE-PROFIT] Step 1 triggered"), 1u);
  EXPECT_EQ(log_.count("[TAKE-PROFIT] LAST STEP - selling ALL remaining tokens: 700.000000"), 1u);
  const records::TradeRecord after = stored_trade("T2");
  EXPECT_EQ(after.status, "closed");
  EXPECT_DOUBLE_EQ(after.total_sold_sol, 1000.0 * 0.0016);
  EXPECT_NEAR(after.pnl, 0.6, 1e-12);
}

TEST_F(TakeProfitStepsTest, AStepWhoseRecordIsInDoubtEndsTheTickBeforeTheNextIsSized) {
  insert_stepped("T3", {{20, 30}, {50, 100}});
  // Once the first step is recorded the trade cannot be read back for a
  // while, so the pool answers an error for a step it did record.
  sql("CREATE TRIGGER unreadable AFTER UPDATE OF status ON trades WHEN NEW.status = 'partial' "
      "BEGIN UPDATE trades SET open_date = 'x' WHERE id = NEW.id; END;");
  tick_at("T3", 0.0016);
  EXPECT_EQ(log_.count("[TAKE-PROFIT] Failed to execute step 1 for trade T3: "), 1u);
  // How many tokens are left isn't known after the failed answer, so a second step would be sized
  // from a guess.
  EXPECT_EQ(log_.count("[TAKE-PROFIT] Step 2 triggered"), 0u);
  // The row can't be read while its open date is text, so the date is put right before
  // stored_trade looks at it.
  sql("DROP TRIGGER unreadable; UPDATE trades SET open_date = 1000 WHERE id = 'T3'");
  const records::TradeRecord after = stored_trade("T3");
  EXPECT_EQ(after.status, "partial");
  EXPECT_NEAR(after.remaining_token_amount, 700.0, 1e-9);
  EXPECT_EQ(after.steps[1].status, "pending");
}

TEST_F(TakeProfitStepsTest, SizingFollowsTheTokensHeld) {
  struct Case {
    const char* name;
    quorvel::testing::Columns columns;
    std::vector<StepPlan> plans;
    std::optional<double> sold_sol;  // none: skipped
  };
  // The share is taken from the bought amount where there is one: 25 % of 1,000 is 250, even with
  // only 300 left. With a bought amount of 0 it is 25 % of the 800 left, or 200.
  const std::vector<Case> cases = {
      {"no bought amount: a share of what is left", {{"original_token_amount", "0"}, {"remaining_token_amount", "800"}},
       {{20, 25}, {50, 100}}, 200.0 * 0.00125},
      {"nothing left", {{"remaining_token_amount", "0"}}, {{20, 25}, {50, 100}}, std::nullopt},
      {"a share of the bought amount", {{"remaining_token_amount", "300"}}, {{20, 25}, {50, 100}}, 250.0 * 0.00125},
  };
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "Z" + std::to_string(++next);
    insert_stepped(id, c.plans, c.columns);
    const std::size_t before = step_events().size();
    tick_at(id, 0.00125);
    if (!c.sold_sol) {
      EXPECT_EQ(log_.count("[TAKE-PROFIT] Step 1 skipped - no tokens to sell (remaining: 0.000000)"), 1u);
      EXPECT_EQ(step_events().size(), before);
      continue;
    }
    ASSERT_EQ(step_events().size(), before + 1);
    EXPECT_DOUBLE_EQ(step_events().back()["sol_amount"].get<double>(), *c.sold_sol);
  }
}

TEST_F(TakeProfitStepsTest, OtherModesAndFinishedStepsSellNothing) {
  insert_stepped("M1", {{20, 50}}, {{"take_profit_mode", "'sell_all'"}});
  tick_at("M1", 0.00125);
  // Left without its closing bracket, the text matches the debug lines as well as the plain ones.
  EXPECT_EQ(log_.count("[TAKE-PROFIT"), 0u);
  insert_stepped("M2", {{20, 50, "executed"}, {90, 100}});
  tick_at("M2", 0.00125);
  // Reached isn't enough: the first step is done, and the second wants 90 % where the tick has 25
  // %.
  EXPECT_EQ(log_.count("Step #1: target=20.0%, sell=50.0%, status=executed, reached=true"), 1u);
  EXPECT_EQ(log_.count("triggered"), 0u);
  EXPECT_TRUE(step_events().empty());
}

class RealTakeProfitTest : public TakeProfitStepsTest {
 protected:
  // 1,000 tokens bought for 1.5 SOL, 25 % up; the first step's 500 tokens
  // fetch 0.9 SOL, not the 0.9375 the price promised.
  void insert_real_stepped(const std::string& id) {
    insert_real_trade(id, 0.0015, 1000.0,
                      {{"take_profit_mode", "'partial_steps'"}, {"steps_json", steps_literal({{20, 50}, {90, 100}})}});
    cache_real_price(0.001875);
    // Raw amounts: 500 tokens with nine decimals, and 0.9 SOL in lamports.
    answer_sale("500000000000", "900000000");
  }
};

TEST_F(RealTakeProfitTest, AStepIsSoldAndRecordedWithItsFeeAndResult) {
  insert_real_stepped("R1");
  ASSERT_TRUE(heartbeat("R1").ok());
  const auto orders = api_.requests(Route::Order);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_THAT(orders[0].query, HasSubstr("&amount=500000000000&"));
  const records::TradeRecord after = stored_trade("R1");
  EXPECT_EQ(after.status, "partial");
  EXPECT_EQ(after.steps[0].status, "executed");
  EXPECT_EQ(after.steps[0].signature, "SellSig1");
  EXPECT_DOUBLE_EQ(after.remaining_token_amount, 500.0);
  EXPECT_DOUBLE_EQ(after.total_sold_sol, 0.9) << "what the sale fetched, not the estimate";
  // The 500 tokens sold had cost 0.75 SOL, so 0.15 is realized; those still held add 500 times
  // 0.000375, or 0.1875.
  EXPECT_NEAR(after.realized_pnl, 0.9 - 0.75, 1e-12);
  EXPECT_NEAR(after.pnl, 0.15 + 500 * (0.001875 - 0.0015), 1e-12) << "the price written back after the step";
  EXPECT_GT(after.total_fees_sol, 0.0);
  ASSERT_TRUE(after.sell_response_raw.has_value());
  EXPECT_EQ(json::parse(*after.sell_response_raw)["signature"], "SellSig1");
  EXPECT_EQ(log_.count("✅ [TAKE-PROFIT] Jupiter Ultra partial sell successful: SellSig1"), 1u);
  // The -4.00 % sets the 0.9 SOL received against the 0.9375 expected at the cached price.
  EXPECT_EQ(log_.count("✅ [TAKE-PROFIT] Step executed - 500 tokens sold for 0.9 SOL (-4.00%)"), 1u);
  EXPECT_EQ(step_events().size(), 1u);

  // The recorded step's result stays on the trade without counting as a sale to settle.
  log_.clear();
  ASSERT_TRUE(heartbeat("R1").ok());
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
  EXPECT_EQ(stored_trade("R1").status, "partial");
}

TEST_F(RealTakeProfitTest, NoStepIsSoldWhileACloseHoldsTheTrade) {
  insert_real_stepped("H1");
  // The claim lives until the end of the test, so the tick finds the trade taken. It has to back
  // off before the first request, and the step stays pending for a later tick.
  const runtime::Result<swap::CloseClaim> running = swap::CloseClaim::acquire({"H1"});
  ASSERT_TRUE(running.ok());
  ASSERT_TRUE(heartbeat("H1").ok());
  EXPECT_EQ(api_.request_count(), 0u);
  EXPECT_EQ(stored_trade("H1").steps[0].status, "pending");
  EXPECT_EQ(log_.count("⚠️ [TAKE-PROFIT] A close is already running for H1 - trade H1 is left to it"), 1u);
}

TEST_F(RealTakeProfitTest, AStepWhoseRecordFailedIsRecordedNextTickWithoutASecondSale) {
  insert_real_stepped("R2");
  cache_real_price(0.003);  // both steps reached
  sql("CREATE TRIGGER refuse_step BEFORE UPDATE OF remaining_token_amount ON trades "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  // The trigger refuses the record, which lowers the remaining tokens, but not the earlier write
  // that keeps the sale's result on the step.
  ASSERT_TRUE(heartbeat("R2").ok()) << "a failed step never fails the tick";
  EXPECT_EQ(log_.count("[TAKE-PROFIT] Failed to execute step 1 for trade R2: "), 1u);
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "the second step waits until the first is recorded";
  records::TradeRecord kept = stored_trade("R2");
  // Pending together with a signature marks a step that was sold and not yet recorded.
  EXPECT_EQ(kept.steps[0].status, "pending");
  EXPECT_EQ(kept.steps[0].signature, "SellSig1");
  EXPECT_EQ(kept.steps[1].signature, std::nullopt);

  sql("DROP TRIGGER refuse_step");
  log_.clear();
  // This tick only catches up on the record. The second step, though reached, waits for the next
  // tick, and so the order count stays at 1.
  ASSERT_TRUE(heartbeat("R2").ok());
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "recorded from the kept sale, not sold again";
  EXPECT_EQ(log_.count("[TAKE-PROFIT] Step 1 of trade R2 was sold earlier without its record; recording it"), 1u);
  records::TradeRecord after = stored_trade("R2");
  EXPECT_EQ(after.steps[0].status, "executed");
  EXPECT_DOUBLE_EQ(after.remaining_token_amount, 500.0);

  // 1.5 SOL is what 500 tokens are worth at 0.003. The new signature tells this sale from the
  // first.
  answer_sale("500000000000", "1500000000", "SellSig2");
  ASSERT_TRUE(heartbeat("R2").ok());
  const auto orders = api_.requests(Route::Order);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_THAT(orders[1].query, HasSubstr("&amount=500000000000&")) << "the last step sells what is left";
  after = stored_trade("R2");
  EXPECT_EQ(after.status, "closed");
  EXPECT_EQ(after.steps[1].signature, "SellSig2");
}

TEST_F(RealTakeProfitTest, AStepThatCouldNeitherBeKeptNorRecordedIsRecordedLaterWithoutASecondSale) {
  insert_real_stepped("R4");
  // Keeping the sale and recording it both write the steps.
  sql("CREATE TRIGGER refuse_steps BEFORE UPDATE OF steps_json ON trades "
      "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;");
  SellEngineRun run = fresh_run();
  // The first round sells and can write neither the kept sale nor the record; the second must not
  // place another order.
  for (int tick = 0; tick < 2; ++tick) {
    SCOPED_TRACE(tick);
    ASSERT_TRUE(heartbeat("R4", run).ok());
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "the step is not sold again";
    EXPECT_EQ(stored_trade("R4").steps[0].signature, std::nullopt) << "nothing of the sale on the trade";
    // With no trace on the row, this is where the sale is still known, looked up by trade id.
    EXPECT_TRUE(has_unrecorded_sale("R4"));
  }
  // A close asked for by id respects the unrecorded sale too: it is refused before it places an
  // order.
  const runtime::Result<std::uint64_t> close = drive(runtime::spawn(
      trades::close_trade_by_id("R4", 0.002, std::nullopt, 1'700'000'000'000)));
  ASSERT_FALSE(close.ok()) << "the close would sell the step's tokens again";
  EXPECT_THAT(close.error(), HasSubstr("Trade R4 was sold by its sell engine, but the sale could not be recorded yet."));
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u);

  sql("DROP TRIGGER refuse_steps");
  {
    // A close that holds the trade may have read it before the record.
    const runtime::Result<swap::CloseClaim> closing = swap::CloseClaim::acquire({"R4"});
    ASSERT_TRUE(closing.ok());
    // With the trigger gone the record could be written now, but the held claim puts it off; the
    // end of the block releases the claim for the tick after it.
    ASSERT_TRUE(heartbeat("R4", run).ok());
    EXPECT_EQ(stored_trade("R4").steps[0].status, "pending");
    EXPECT_TRUE(has_unrecorded_sale("R4"));
    EXPECT_EQ(log_.count("⚠️ [TAKE-PROFIT] A close is already running for R4 - the earlier sale of trade R4 is "
                         "recorded on a later tick"),
              1u);
  }
  log_.clear();
  // This tick writes the record from the sale it still knows, with the signature and the 0.9 SOL
  // of the first order, after which the sale no longer counts as unrecorded.
  ASSERT_TRUE(heartbeat("R4", run).ok());
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
  EXPECT_EQ(log_.count("[TAKE-PROFIT] Step 1 of trade R4 was sold earlier without its record; recording it"), 1u);
  const records::TradeRecord after = stored_trade("R4");
  EXPECT_EQ(after.steps[0].status, "executed");
  EXPECT_EQ(after.steps[0].signature, "SellSig1");
  EXPECT_DOUBLE_EQ(after.remaining_token_amount, 500.0);
  EXPECT_DOUBLE_EQ(after.total_sold_sol, 0.9);
  EXPECT_FALSE(has_unrecorded_sale("R4"));
}

TEST_F(RealTakeProfitTest, AStepRecordedWithoutItsKeptSaleIsNotTakenForAnUnsettledSale) {
  insert_real_stepped("R3");
  // Keeping the sale fails; the record, which changes the tokens held, does not.
  sql("CREATE TRIGGER refuse_keep BEFORE UPDATE OF sell_response_raw ON trades "
      "WHEN NEW.remaining_token_amount IS OLD.remaining_token_amount BEGIN SELECT RAISE(ABORT, 'busy'); END;");
  // The trigger fires only while the remaining tokens stay the same, so keeping the result is
  // refused and the record, which takes 500 off, goes through with the signature.
  ASSERT_TRUE(heartbeat("R3").ok());
  EXPECT_EQ(log_.count("Sold, but the sale could not be kept on trade R3"), 1u);
  EXPECT_EQ(stored_trade("R3").steps[0].signature, "SellSig1") << "recorded with the step";

  log_.clear();
  // The sale belongs to a step that is already recorded. Settling it would book the same sale a
  // second time, so the trade has to stay partial and no order may follow.
  ASSERT_TRUE(heartbeat("R3").ok());
  EXPECT_EQ(stored_trade("R3").status, "partial");
  EXPECT_EQ(log_.count("settling it from the stored result"), 0u);
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
}

TEST_F(RealTakeProfitTest, OnlyAPendingStepKeepsASale) {
  insert_real_trade("K1", 0.0015, 1000.0, {{"steps_json", steps_literal({{20, 50, "executed"}, {90, 100}})}});
  // step1 is executed already and step9 isn't in the list; both must fail rather than overwrite or
  // add a step.
  for (const char* step : {"step1", "step9"}) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(runtime::block_on(store_real_step(*pool_, "K1", step, "Sig", 0.002, 1.0, "{}")).ok());
  }
  EXPECT_TRUE(runtime::block_on(store_real_step(*pool_, "K1", "step2", "Sig", 0.002, 1.0, "{}")).ok());
  EXPECT_EQ(stored_trade("K1").steps[1].signature, "Sig");
}

}  // namespace
}  // namespace quorvel::trading::testing
