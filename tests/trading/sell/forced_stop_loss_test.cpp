// The forced stop loss: its trigger, the simulated close through the pool
// with the retry rule, and the real sale closed with the executed amounts,
// adding no fee, and the "[FORCE-STOP-LOSS]" closure.
#include "trading/sell/forced_stop_loss.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "runtime/spawn.hpp"
#include "support/chain_transaction.hpp"
#include "support/sale_fixture.hpp"
#include "support/token_accounts.hpp"
#include "swap/close_claim.hpp"
#include "trading/buy/unsettled_swaps.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::testing {
namespace {

using nlohmann::json;
using quorvel::testing::count_of;
using Route = fakes::SwapApi::Route;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A test stores a configuration, inserts a position, caches a price and runs one engine tick with
// heartbeat. The outcome is read from the stored trade, the log and the printed lines.
class ForcedStopLossTest : public SaleTest {
 protected:
  // The threshold is a positive percentage although the close reason shows it as negative. The
  // custom parameters carry the strategy's own switches, such as ignore_stop_loss.
  void use_stop_loss(double pct, nlohmann::json custom_params = nlohmann::json::object()) {
    config::GlobalTradingConfig config;
    config.timeframe_mode = config::TimeframeMode::Live;
    config.stop_loss_pct = pct;
    store_config(config, std::move(custom_params));
  }
  // 1,000 simulated tokens bought for 1 SOL.
  void insert_position(const std::string& id, double price) {
    // The row holds the buy price and the cache holds the current one, and the loss is the
    // distance between them: a cached 0.00085 against 0.001 is -15 %.
    insert_trade(id, kBuyPrice, {{"original_token_amount", "1000"}, {"remaining_token_amount", "1000"}});
    cache_price(price);
  }
  static constexpr double kBuyPrice = 0.001;
  // The ordinary sell path leaves a printed line, a log line and a "trade-closed" event. The stop
  // loss closes the trade on its own path, so none of the three may appear.
  void expect_no_sell_execution() {
    EXPECT_EQ(printed_count("SELL SIGNAL TRIGGERED"), 0u);
    EXPECT_EQ(log_.count("SELL TRIGGERED"), 0u);
    EXPECT_EQ(count_of(events_->sent(), "trade-closed"), 0u);
  }
};

TEST_F(ForcedStopLossTest, FiresAtTheThresholdUnlessTheStrategyIgnoresIt) {
  struct Case {
    const char* name;
    double stop_loss_pct;
    double price;
    bool ignored;
    std::optional<std::string> reason;
  };
  // The threshold itself fires: 0.00085 is exactly -15.00 %, while 0.0008501 is -14.99 % and does
  // not. A threshold of 0 behaves like 15 and does not switch the stop loss off; only the
  // strategy's ignore switch does that, even at -90 %.
  const std::vector<Case> cases = {
      {"at 15", 15.0, 0.00085, false, "🚨 FORCE STOP LOSS -15.00% (threshold -15.00%)"},
      {"just above 15", 15.0, 0.0008501, false, std::nullopt},
      {"no threshold set", 0.0, 0.00085, false, "🚨 FORCE STOP LOSS -15.00% (threshold -15.00%)"},
      {"at 25", 25.0, 0.00075, false, "🚨 FORCE STOP LOSS -25.00% (threshold -25.00%)"},
      {"just above 25", 25.0, 0.0007501, false, std::nullopt},
      {"ignored at -90", 15.0, 0.0001, true, std::nullopt},
  };
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trades of earlier cases stay in the table, so each case gets an id of its own.
    const std::string id = "L" + std::to_string(++next);
    use_stop_loss(c.stop_loss_pct, c.ignored ? json{{"ignore_stop_loss", true}} : json::object());
    insert_position(id, c.price);
    log_.clear();
    const runtime::Status ticked = heartbeat(id);
    ASSERT_TRUE(ticked.ok()) << ticked.error();
    const records::TradeRecord after = stored_trade(id);
    if (!c.reason) {
      EXPECT_EQ(after.status, "open");
      EXPECT_EQ(log_.count("[FORCE-STOP-LOSS]"), 0u);
      continue;
    }
    EXPECT_EQ(after.status, "closed");
    EXPECT_EQ(after.close_reason, *c.reason);
    EXPECT_DOUBLE_EQ(*after.sellPrice, c.price);
    // The whole position is closed at the cached price without a fee: 1,000 * (0.00085 - 0.001) is
    // -0.15 SOL in the first case.
    EXPECT_DOUBLE_EQ(after.pnl, 1000.0 * (c.price - kBuyPrice));
    EXPECT_EQ(log_.count("🎭 [FORCE-STOP-LOSS] SIMULATION MODE - No real sell execution"), 1u);
    EXPECT_EQ(log_.count("📱 [TELEGRAM-FORCE-SL] Attempting to send trade notification for trade " + id + "..."), 1u);
    expect_no_sell_execution();
  }
}

// Whether a refused close is retried depends on its text. A retried one lets the tick succeed, so
// the next heartbeat tries again; others fail the tick with the cause in the error. Either way the
// trade stays open and no notification is attempted.
TEST_F(ForcedStopLossTest, ASimulatedCloseTheWorkerDidNotAnswerIsRetriedOthersFail) {
  use_stop_loss(15.0);
  int next = 0;
  for (const CloseRefusal& c : close_refusals()) {
    SCOPED_TRACE(c.text);
    const std::string id = "W" + std::to_string(++next);
    insert_position(id, 0.0008);
    log_.clear();
    const runtime::Status ticked = heartbeat_refusing_close(id, c.text);
    if (c.retried) {
      EXPECT_TRUE(ticked.ok()) << ticked.error();
      EXPECT_EQ(log_.count("[FORCE-STOP-LOSS] Database worker issue for trade " + id + ": "), 1u);
      EXPECT_EQ(log_.count("[FORCE-STOP-LOSS] ⚠️  Retrying database operation in next heartbeat cycle"), 1u);
    } else {
      ASSERT_FALSE(ticked.ok());
      EXPECT_THAT(ticked.error(), StartsWith("Stop loss execution failed: "));
      EXPECT_THAT(ticked.error(), HasSubstr(c.text));
    }
    EXPECT_EQ(stored_trade(id).status, "open");
    EXPECT_EQ(log_.count("[TELEGRAM-FORCE-SL]"), 0u);
    // The refused trade would otherwise stay open beside the one the next refusal is tried on.
    sql("UPDATE trades SET status = 'closed' WHERE id = '" + id + "'");
  }
}

// Real positions, all under a 15 % stop loss. The sale goes through the swap API double, so the
// number of order requests shows how often tokens were really sold.
class RealStopLossTest : public ForcedStopLossTest {
 protected:
  void SetUp() override {
    ForcedStopLossTest::SetUp();
    use_stop_loss(15.0);
  }
  // 1,000 real tokens bought for 1.5 SOL; steps sold 600 of them for 1.8 SOL
  // and paid 0.002 SOL of fees; the 400 left are now 20 % down.
  void insert_real_position(const std::string& id) {
    // The 600 tokens sold earlier cost 600 * 0.0015 = 0.9 SOL and fetched 1.8, hence the realized
    // 0.9. The price of 0.0012 is 20 % below 0.0015. The prepared sale is 400 tokens in raw units
    // of 9 decimals for 480,000,000 lamports, or 0.48 SOL.
    insert_real_trade(id, 0.0015, 1000.0,
                      {{"status", "'partial'"}, {"remaining_token_amount", "400"}, {"realized_pnl", "0.9"},
                       {"total_sold_sol", "1.8"}, {"total_fees_sol", "0.002"}});
    cache_real_price(0.0012);
    answer_sale("400000000000", "480000000");
  }
};

TEST_F(RealStopLossTest, SellsWhatIsLeftAndClosesWithTheExecutedAmountsAddingNoFee) {
  insert_real_position("S1");
  const runtime::Status ticked = heartbeat("S1");
  ASSERT_TRUE(ticked.ok()) << ticked.error();
  const auto orders = api_.requests(Route::Order);
  ASSERT_EQ(orders.size(), 1u);
  // The order covers the remaining 400 tokens, not the original 1,000.
  EXPECT_THAT(orders[0].query, HasSubstr("&amount=400000000000&"));

  const records::TradeRecord closed = stored_trade("S1");
  EXPECT_EQ(closed.status, "closed");
  EXPECT_EQ(closed.close_reason, "🚨 FORCE STOP LOSS -20.00% (threshold -15.00%)");
  EXPECT_DOUBLE_EQ(*closed.sellPrice, 0.0012);
  // 0.9 from the earlier steps, plus 0.48 received now, minus 400 * 0.0015 = 0.6 paid for these
  // tokens, gives 0.78.
  EXPECT_NEAR(closed.pnl, 0.9 + 0.48 - 0.6, 1e-9) << "the steps' profit and what the rest fetched";
  EXPECT_DOUBLE_EQ(closed.total_fees_sol, 0.002) << "the stop loss does not read the sale's fee";
  EXPECT_EQ(closed.sell_fees_breakdown, R"({"mode":"real","signature":"SellSig1"})");
  EXPECT_EQ(json::parse(*closed.sell_response_raw)["signature"], "SellSig1");
  // A token account can be closed only once it is empty, so its close waits until the sale is
  // final.
  for (const char* line : {"🔒 [FORCE-STOP-LOSS] All tokens sold - will close ATA after transaction finalized",
                           "⏳ [FORCE-STOP-LOSS] Waiting for sell transaction to finalize on blockchain...",
                           "✅ [FORCE-STOP-LOSS] Transaction finalized! Now closing ATA...",
                           "   ℹ️ ATA was already closed or never existed"}) {
    EXPECT_EQ(printed_count(line), 1u) << line;
  }
  EXPECT_EQ(log_.count("✅ [FORCE-STOP-LOSS] Jupiter Ultra sell successful: SellSig1"), 1u);
  EXPECT_EQ(log_.count("✅ [FORCE-STOP-LOSS] RPC balance refreshed"), 1u);
  // These lines belong to the ordinary sale, which also extracts the fee; finding them here would
  // mean that the stop loss had taken that path.
  EXPECT_EQ(log_.count("Closing trade with REAL Jupiter execution data"), 0u);
  EXPECT_EQ(log_.count("SELL-FEE-EXTRACTED"), 0u);
  expect_no_sell_execution();
}

// A real buy whose execute answer was lost, left unsettled with its
// signature, is found landed: its trade is opened with what the transaction
// moved (1,000,000.000007 tokens, in the mint's 6 decimals where 9 was
// stored) and, when the price collapses, the stop loss sells exactly that
// raw balance, closes the trade and closes the emptied token account.
TEST_F(RealStopLossTest, APositionFoundAfterALostAnswerIsSoldWholeInTheCollapse) {
  // Price and amount are zero because the answer that would have told them was lost; the signature
  // is the only way back to the swap.
  insert_real_trade("L1", 0.0, 0.0, {{"status", "'unsettled'"}, {"signature", "'LostSig1'"}});
  // The answer echoes the requested signature, so the transaction belongs to whichever swap is
  // asked about. The wallet falls from 3.0 to 1.5 SOL, and the last 0.000007 tokens show whether
  // the amount survives without rounding.
  rpc_.answer_with("getTransaction", [this](const fakes::RpcCall& call) {
    quorvel::testing::ChainTx swap;
    swap.signature = call.params.at(0).get<std::string>();
    swap.keys = {"Vau1t11111111111111111111111111111111111111", owner_};
    swap.pre_balances = {1, 3'000'000'000};
    swap.post_balances = {1, 1'500'000'000};
    swap.post_tokens = {{real_mint_, owner_, 1'000'000.000007}};
    return fakes::RpcAnswer::result(swap.to_json());
  });
  BuyInputs context;
  context.events = events_;
  context.db_pool = pool_;
  context.price_bus = bus_;
  context.strategy_manager = manager_;
  SwapSettler settler(context);
  ::testing::internal::CaptureStdout();
  // Wraps the pass in a task that returns a value, which drive can hand back for the check. The
  // settler is a parameter because a coroutine lambda reaches its captures through the closure
  // object, which would have to outlive the coroutine.
  const auto settle = [](SwapSettler& pass) -> runtime::Task<bool> {
    co_await pass.settle_pass();
    co_return true;
  };
  EXPECT_TRUE(drive(runtime::spawn(settle(settler))));
  ::testing::internal::GetCapturedStdout();
  const records::TradeRecord opened = stored_trade("L1");
  ASSERT_EQ(opened.status, "open");
  EXPECT_DOUBLE_EQ(opened.original_token_amount, 1'000'000.000007);
  // The decimals of the transaction must have replaced the stored 9. With 9, the same amount would
  // become a raw quantity a thousand times too large.
  EXPECT_EQ(runtime::block_on(pool_->get_token_metadata(real_mint_)).value()->decimals, 6);

  json emptied = quorvel::testing::token_accounts_result("0", 6);
  emptied["value"][0]["account"]["data"]["parsed"]["info"]["tokenAmount"]["uiAmount"] = 0.0;
  // The first read gives the balance to sell, the second the account after the sale. If it still
  // showed tokens, there would be no emptied account to close.
  rpc_.answer_in_turn("getTokenAccountsByOwner",
                      {fakes::RpcAnswer::result(quorvel::testing::token_accounts_result("1000000000007", 6)),
                       fakes::RpcAnswer::result(emptied)});
  answer_sale("1000000000007", "700000000");
  // Half the buy price is -50 %, far beyond the 15 % threshold.
  cache_real_price(opened.buyPrice / 2);
  const runtime::Status ticked = heartbeat("L1");
  ASSERT_TRUE(ticked.ok()) << ticked.error();
  const auto orders = api_.requests(Route::Order);
  ASSERT_EQ(orders.size(), 1u);
  // 1,000,000.000007 tokens at 6 decimals are 1000000000007 raw units; anything less would leave
  // dust in the account and keep it from being closed.
  EXPECT_THAT(orders[0].query, HasSubstr("&amount=1000000000007&"));
  EXPECT_EQ(stored_trade("L1").status, "closed");
  // The sale itself goes through the swap API, so this one RPC send is the closing of the token
  // account.
  EXPECT_EQ(rpc_.calls("sendTransaction").size(), 1u) << "the emptied account's close";
}

// Closed at the stop-loss price, also by a later engine: the trade's last
// price written before the crash is far above it.
TEST_F(RealStopLossTest, ALandedSaleWhoseAmountsCannotBeReadClosesFromItsEstimate) {
  struct Case {
    const char* name;
    // When set, the first tick sells but its close is refused, and a second tick has to finish the
    // trade from what was stored.
    bool settled_later;
  };
  int next = 0;
  for (const Case& c : {Case{"at once", false}, Case{"by a later engine", true}}) {
    SCOPED_TRACE(c.name);
    const std::string id = "U" + std::to_string(++next);
    log_.clear();
    insert_real_position(id);
    // 0.0016 lies above the buy price of 0.0015, so an estimate based on this column would report
    // a gain instead of the stop loss at 0.0012.
    sql("UPDATE trades SET current_price = 0.0016 WHERE id = '" + id + "'");
    // Raw token amounts are whole numbers, so "1.5" cannot be read as one; the sale lands, but its
    // executed amounts stay unknown.
    answer_sale("1.5", "480000000");
    api_.clear_requests();
    if (c.settled_later) {
      const runtime::Status failed = heartbeat_refusing_close(id, "disk full");
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(stored_trade(id).status, "partial");
    }
    const runtime::Status ticked = heartbeat(id);
    ASSERT_TRUE(ticked.ok()) << ticked.error();
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
    const records::TradeRecord closed = stored_trade(id);
    EXPECT_EQ(closed.status, "closed");
    EXPECT_DOUBLE_EQ(closed.sellPrice.value_or(0.0), 0.0012);
    // The estimate values the 400 tokens at 0.0012, or 0.48 SOL, so the profit is again 0.78.
    EXPECT_NEAR(closed.pnl, 0.9 + 400 * 0.0012 - 0.6, 1e-9) << "the 400 tokens left at the stop-loss price";
    EXPECT_DOUBLE_EQ(closed.total_fees_sol, 0.002);
    // Reading the amounts is tried anew in each tick that settles the sale, so the warnings double
    // while the order count stays at one.
    const std::size_t ticks = c.settled_later ? 2u : 1u;
    EXPECT_EQ(log_.count("❌ [FORCE-STOP-LOSS] Failed to extract Jupiter data: "), ticks);
    EXPECT_EQ(log_.count("⚠️ [FORCE-STOP-LOSS] Trade " + id +
                         " was sold but its executed amounts are unknown - closing it from the estimate: 400.000000 "
                         "tokens at 0.001200000000 SOL"),
              ticks);
    EXPECT_EQ(printed_count("✅ [FORCE-STOP-LOSS] Transaction finalized! Now closing ATA..."), 1u);
  }
  expect_no_sell_execution();
}

TEST_F(RealStopLossTest, ChecksBeforeTheSaleSendNothing) {
  insert_real_position("C1");
  wallet::lock_wallet_keys();
  runtime::Status ticked = heartbeat("C1");
  ASSERT_FALSE(ticked.ok());
  EXPECT_EQ(ticked.error(), "Wallet must be unlocked for real trades");
  EXPECT_EQ(log_.count("❌ [FORCE-STOP-LOSS] Wallet not unlocked - keys missing"), 1u);

  // The wallet is still locked here, so the changed error shows which check comes first. Neither
  // failure sends a request, and the trade keeps its status for a later tick.
  sql("DELETE FROM global_trading_config");
  ticked = heartbeat("C1");
  ASSERT_FALSE(ticked.ok());
  EXPECT_EQ(ticked.error(), "No trading configuration found") << "the configuration is asked first";
  EXPECT_EQ(api_.request_count(), 0u);
  EXPECT_EQ(stored_trade("C1").status, "partial");
}

TEST_F(RealStopLossTest, ACloseThatFailedAfterTheSaleIsSettledWithoutASecondOrder) {
  insert_real_position("F1");
  // Refuses only the change to 'closed'. Other updates of the row still pass, so the finished sale
  // can be kept with the trade before the close fails.
  sql("CREATE TRIGGER refuse_close BEFORE UPDATE OF status ON trades WHEN NEW.status = 'closed' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  const runtime::Status failed = heartbeat("F1");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), StartsWith("Failed to close trade: "));
  EXPECT_EQ(stored_trade("F1").status, "partial");

  sql("DROP TRIGGER refuse_close");
  cache_real_price(0.0016);  // recovered meanwhile: the stored sale still settles as the stop loss
  const runtime::Status settled = heartbeat("F1");
  ASSERT_TRUE(settled.ok()) << settled.error();
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
  const records::TradeRecord closed = stored_trade("F1");
  EXPECT_EQ(closed.status, "closed");
  // The reason still says -20 % although the price is now above the buy price: it comes from the
  // stored sale and is not worked out again from the current price.
  EXPECT_EQ(closed.close_reason, "🚨 FORCE STOP LOSS -20.00% (threshold -15.00%)");
  EXPECT_DOUBLE_EQ(closed.total_fees_sol, 0.002);
  EXPECT_EQ(printed_count("🔒 [FORCE-STOP-LOSS] All tokens sold"), 1u);
}

TEST_F(RealStopLossTest, AClaimedTradeIsNotSoldAndASaleTheTradeCouldNotKeepIsNotSentAgain) {
  {
    SCOPED_TRACE("a manual close holds the trade");
    insert_real_position("H1");
    // The claim is held until the end of this block, so it covers the whole tick. A trade claimed
    // elsewhere is not an error: the tick succeeds and sends nothing.
    const runtime::Result<swap::CloseClaim> running = swap::CloseClaim::acquire({"H1"});
    ASSERT_TRUE(running.ok());
    const runtime::Status ticked = heartbeat("H1");
    EXPECT_TRUE(ticked.ok()) << ticked.error();
    EXPECT_EQ(api_.request_count(), 0u);
    EXPECT_EQ(log_.count("⚠️ [FORCE-STOP-LOSS] A close is already running for H1 - trade H1 is left to it"), 1u);
    sql("UPDATE trades SET status = 'closed' WHERE id = 'H1'");
  }
  {
    SCOPED_TRACE("neither the sale's store nor the close could be written");
    insert_real_position("K1");
    // Unlike a trigger on the status alone, this one refuses every update of a trade, so the row
    // cannot even record that the sale took place.
    sql("CREATE TRIGGER refuse_writes BEFORE UPDATE ON trades BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    // The ticks must share one run. With the row unwritable, what the run remembers is all that
    // keeps the second and third tick from ordering the sale again.
    SellEngineRun run = fresh_run();
    for (int tick = 0; tick < 2; ++tick) EXPECT_FALSE(heartbeat("K1", run).ok()) << tick;
    sql("DROP TRIGGER refuse_writes");
    const runtime::Status settled = heartbeat("K1", run);
    ASSERT_TRUE(settled.ok()) << settled.error();
    // One order over three ticks: the first sold, the second failed to write once more, and the
    // third closed the trade from the remembered sale.
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
    EXPECT_EQ(stored_trade("K1").close_reason, "🚨 FORCE STOP LOSS -20.00% (threshold -15.00%)");
  }
}

}  // namespace
}  // namespace quorvel::trading::testing
