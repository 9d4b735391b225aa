// A real sale of the whole position through the Ultra fakes: the checks
// before anything is sent, the executed amounts, the close with the sale's
// fee, the token-account closure, the settling of a sale whose close failed,
// without a second order, and the sale beside a manual close and the
// own-sell detector.
#include "trading/orders/real_sale.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "config/env_store.hpp"
#include "support/own_sale_report.hpp"
#include "support/sale_fixture.hpp"
#include "support/token_accounts.hpp"
#include "swap/close_claim.hpp"
#include "swap/exact_pnl.hpp"
#include "trades/close_trade_by_id.hpp"
#include "trading/own_tx_detector/own_tx_detector.hpp"
#include "trading/sell/unrecorded_sales.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::testing {
namespace {

using fakes::FakeResponse;
using fakes::RpcAnswer;
using nlohmann::json;
using quorvel::testing::count_of;
using Route = fakes::SwapApi::Route;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The close reason stored when the exit fake signals "target": the prefix comes from the engine
// and the last word from the signal in SetUp, so the two must change together.
constexpr const char* kReason = "🎯 STRATEGY EXIT: target";

// Cuts the raw token amount out of a recorded order's query. The 8 is the length of "&amount=", so
// the parameter must be present and must not be the first one. If it is the last one, the second
// find gives npos and substr runs to the end.
std::string ordered_amount(const fakes::RecordedRequest& order) {
  const std::string& query = order.query;
  const std::size_t at = query.find("&amount=") + 8;
  return query.substr(at, query.find('&', at) - at);
}

// Each test starts with an exit signal already raised, so the first heartbeat of an open position
// tries to sell it. Tests that settle an earlier sale replace the signal with an empty one first.
class RealSaleTest : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    exit_->answer(strategy::SellSignal{true, "target"});
  }
  // 1,000 tokens bought for 1.5 SOL, sold for 2 SOL.
  void insert_position(const std::string& id, const quorvel::testing::Columns& columns = {}) {
    // 1,000 tokens at 0.0015 SOL cost 1.5 SOL. The cached price of 0.0018 differs from both the
    // buy price and the executed 0.002, so a sell price in the results shows which source it was
    // taken from.
    insert_real_trade(id, 0.0015, 1000.0, columns);
    cache_real_price(0.0018);
  }
  // The sale of 1,000 tokens, whose execute answer waits for one request
  // more than the order and the execute call: the test's own, sent by
  // release().
  void hold_sale(const std::string& signature) {
    // Sets the order answer as well; the execute answer it sets is replaced below by the held one.
    answer_sale("1000000000000", "2000000000", signature);
    FakeResponse execute = FakeResponse::json({{"status", "Success"},
                                               {"signature", signature},
                                               {"inputAmountResult", "1000000000000"},
                                               {"outputAmountResult", "2000000000"}});
    // The order is request 1, the execute call is request 2, and release() makes the third. A test
    // that calls hold_sale() after earlier requests clears the recorded ones first, so that this
    // count starts from zero.
    execute.hold_until_requests = 3;
    api_.answer(Route::Execute, std::move(execute));
  }
  void release() const { quorvel::testing::release_held_answer(api_); }
  runtime::Status stream_reports_sale(const std::string& signature) {
    // Reports the same 2 SOL and 1,000 tokens as the held execute answer, so the signature ties
    // the report to the engine's sale.
    return quorvel::testing::report_own_sale(*pool_, owner_, real_mint_, signature, 2.0, 1000.0);
  }
};

TEST_F(RealSaleTest, TheSaleClosesTheTradeWithTheExecutedAmountsAndItsFee) {
  insert_position("R1");
  answer_sale("1000000000000", "2000000000");
  const runtime::Status sold = heartbeat("R1");
  ASSERT_TRUE(sold.ok()) << sold.error();

  const auto orders = api_.requests(Route::Order);
  ASSERT_EQ(orders.size(), 1u);
  // 1,000 tokens at 9 decimals are 1,000 × 10^9 raw units.
  EXPECT_EQ(ordered_amount(orders[0]), "1000000000000");
  EXPECT_THAT(api_.requests(Route::Quote), IsEmpty()) << "no fee simulation for a real sale";

  const records::TradeRecord closed = stored_trade("R1");
  EXPECT_EQ(closed.status, "closed");
  EXPECT_EQ(closed.close_reason, kReason);
  // 2 SOL received for 1,000 tokens gives 0.002 each. The cached 0.0018 would show here if the
  // close used the estimate. The profit is 2 - 1.5 = 0.5 SOL.
  EXPECT_DOUBLE_EQ(*closed.sellPrice, 0.002);
  EXPECT_DOUBLE_EQ(closed.effective_sell_price, 0.002);
  EXPECT_DOUBLE_EQ(closed.pnl, 0.5);
  EXPECT_DOUBLE_EQ(closed.net_pnl, 0.5);
  EXPECT_EQ(closed.sell_fees_breakdown, R"({"mode":"real","signature":"SellSig1"})");
  ASSERT_TRUE(closed.sell_response_raw.has_value());
  const json raw = json::parse(*closed.sell_response_raw);
  EXPECT_EQ(raw["trade_id"], "R1");
  EXPECT_EQ(raw["signature"], "SellSig1");
  // The expected fee is read back from the stored response with the extractor itself, so this
  // checks that the trade's total agrees with what was kept, not a fixed number.
  const std::optional<double> fee = swap::extract_fee_sol_from_jupiter_data(*closed.sell_response_raw);
  ASSERT_TRUE(fee.has_value());
  EXPECT_DOUBLE_EQ(closed.total_fees_sol, *fee);
  EXPECT_EQ(log_.count("💰 [SELL-FEE-EXTRACTED] "), 1u);
  EXPECT_EQ(log_.count("✅ [SELL-ALL] Jupiter Ultra sell successful: SellSig1"), 1u);
  EXPECT_EQ(log_.count("✅ [SELL-ALL] RPC balance refreshed"), 1u);

  // Each line has to be printed exactly once; a repeated step fails as surely as a missing one.
  // The 33.33% is 0.5 SOL of profit on the 1.5 SOL paid.
  for (const char* line : {"⚡ [REAL-MODE] Skipping fee simulation - Jupiter Ultra will return actual amounts",
                           "║   [SELL-R1] Total Fees: 0.000000000 SOL",
                           "║   [SELL-R1] Helius Fees Duration: 0ms",
                           "🔍 [SELL-ENGINE] Mode bytes: [114, 101, 97, 108]",
                           "   Real P&L: 0.500000000 SOL (33.33%)",
                           "🔒 [SELL-ALL] All tokens sold - will close ATA after transaction finalized",
                           "✅ [SELL-ALL] Transaction finalized! Now closing ATA...",
                           "   ℹ️ ATA was already closed or never existed"}) {
    EXPECT_EQ(printed_count(line), 1u) << line;
  }
  EXPECT_EQ(printed_count("STEP 3"), 0u);
  EXPECT_EQ(printed_count("Analytics update emitted"), 0u);
  // The one read is the refresh after the sale. A second follows when a token account was closed
  // and its rent came back, which does not happen here.
  EXPECT_EQ(rpc_.calls("getBalance").size(), 1u) << "no refresh without a closed account";

  const auto sent = events_->sent();
  const auto closed_event = std::find_if(sent.begin(), sent.end(), [](const auto& s) { return s.event == "trade-closed"; });
  ASSERT_NE(closed_event, sent.end());
  // The whole payload is compared, so an added or missing field fails too. Doubles inside JSON
  // compare exactly, which is why the percentage is written as an expression and not as a rounded
  // 33.33.
  EXPECT_EQ(closed_event->value,
            json({{"buy_price", 0.0015}, {"max_change_pct", 0.0}, {"pnl_pct", 0.5 / 1.5 * 100.0}, {"pnl_sol", 0.5},
                  {"reason", kReason}, {"sell_price", 0.002}, {"trade_id", "R1"}}));
  EXPECT_EQ(count_of(sent, "closed-trade"), 1u);
  EXPECT_EQ(log_.count("📱 [TELEGRAM-REAL] Sending notification with REAL Jupiter data..."), 1u);
}

TEST_F(RealSaleTest, TheTokenAccountIsClosedOnceTheSaleIsFinalized) {
  struct Case {
    const char* name;
    RpcAnswer status;
    // The token balance the account read reports. When empty, the case sets no account answer,
    // because its closure is skipped before the account is looked up.
    std::optional<double> account;
    std::vector<std::string> lines;
    // Counts getBalance calls during the heartbeat: one after the sale, and one more if the
    // account was closed.
    std::size_t balance_reads;
  };
  // Both outcomes are "finalized"; a null err means the transaction succeeded and anything else
  // means it failed. The closure must therefore look at err and not just at the confirmation
  // status.
  const auto status = [](const json& err) {
    return RpcAnswer::result(
        {{"context", {{"slot", 9}}}, {"value", json::array({{{"confirmationStatus", "finalized"}, {"err", err}}})}});
  };
  // The case without an account answer comes first, so it cannot pick up one set by the cases
  // after it.
  const std::vector<Case> cases = {
      {"failed on chain", status("boom"), std::nullopt,
       {"   ATA closure skipped - you can manually close it later"},
       1},
      {"closed", status(nullptr), 0.0,
       {"   ✅ ATA closed! Recovered ~0.002 SOL", std::string("   View: ") + kExplorer + "/tx/CloseSig111",
        "💰 [POST-CLOSE] Refreshing RPC balance to reflect recovered rent..."},
       2},
      {"tokens left", status(nullptr), 5.0, {"   You can manually close it later using your wallet"}, 1},
  };
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "A" + std::to_string(++next);
    rpc_.answer("getSignatureStatuses", c.status);
    if (c.account) answer_token_account(*c.account);
    insert_position(id);
    answer_sale("1000000000000", "2000000000");
    // The RPC fake's calls add up over the cases, so each case is measured as the difference from
    // the counts taken here.
    const std::size_t balance_before = rpc_.calls("getBalance").size();
    const std::size_t accounts_before = rpc_.calls("getTokenAccountsByOwner").size();
    ASSERT_TRUE(heartbeat(id).ok());
    EXPECT_EQ(stored_trade(id).status, "closed");
    // The lines follow one another.
    const std::size_t start = printed_at(c.lines.front());
    // Keeps the range built below inside printed_; without it, a sequence cut short at the end of
    // the output would be read past the end.
    ASSERT_LE(start + c.lines.size(), printed_.size()) << c.lines.front();
    EXPECT_EQ(std::vector(printed_.begin() + start, printed_.begin() + start + c.lines.size()), c.lines);
    EXPECT_EQ(rpc_.calls("getBalance").size() - balance_before, c.balance_reads);
    // The sale's own refresh does not print this line, so one read means none printed and two
    // reads mean one.
    EXPECT_EQ(printed_count("✅ [POST-CLOSE] RPC balance refreshed successfully"), c.balance_reads - 1);
    // The sale's balance read, then the close's.
    EXPECT_EQ(rpc_.calls("getTokenAccountsByOwner").size() - accounts_before, c.account ? 2u : 1u);
  }
}

// The wallet holds a raw amount that the trade's 1,000 tokens do not come
// back to through a double: the whole sale asks for exactly that amount,
// which empties the account, and its close is sent.
TEST_F(RealSaleTest, AWholeSaleSellsTheExactBalanceAndClosesTheEmptiedAccount) {
  rpc_.answer("getSignatureStatuses",
              RpcAnswer::result({{"context", {{"slot", 9}}},
                                 {"value", json::array({{{"confirmationStatus", "finalized"}, {"err", nullptr}}})}}));
  json emptied = quorvel::testing::token_accounts_result("0", 9);
  emptied["value"][0]["account"]["data"]["parsed"]["info"]["tokenAmount"]["uiAmount"] = 0.0;
  // The answers are used in order: the sale reads the full balance first, and the closure then
  // finds the account empty. Swapped, the sale would be sized from zero.
  rpc_.answer_in_turn("getTokenAccountsByOwner", {RpcAnswer::result(quorvel::testing::token_accounts_result(
                                                      "1000000000007", 9)),
                                                  RpcAnswer::result(emptied)});
  insert_position("W1");
  // The balance is 1,000.000000007 tokens. Sizing from the trade's 1,000 would order 1000000000000
  // and leave 7 raw units behind, and an account that still holds tokens is not closed.
  answer_sale("1000000000007", "2000000000");
  ASSERT_TRUE(heartbeat("W1").ok());
  EXPECT_EQ(stored_trade("W1").status, "closed");
  const auto ordered = api_.requests(fakes::SwapApi::Route::Order);
  ASSERT_EQ(ordered.size(), 1u);
  // The "&" at the end makes the match cover the whole number, not just its first digits.
  EXPECT_THAT(ordered[0].query, HasSubstr("&amount=1000000000007&"));
  // The sale itself goes out through the exchange's execute call, so the one transaction sent over
  // RPC is the account's closure.
  EXPECT_EQ(rpc_.calls("sendTransaction").size(), 1u);
  EXPECT_EQ(printed_count("   ✅ ATA closed! Recovered ~0.002 SOL"), 1u);
}

TEST_F(RealSaleTest, ChecksBeforeTheSaleSendNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  // The first case breaks both conditions at once, and its expected error shows that the
  // configuration is checked before the wallet.
  const std::vector<Case> cases = {
      {"no configuration row, wallet locked too",
       [this] {
         sql("DELETE FROM global_trading_config");
         wallet::lock_wallet_keys();
       },
       "No trading configuration found"},
      {"locked wallet", [] { wallet::lock_wallet_keys(); }, "Wallet must be unlocked for real trades"},
  };
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "C" + std::to_string(++next);
    insert_position(id);
    // Puts back the configuration row that the previous case deleted; otherwise the locked-wallet
    // case would stop at the configuration error. It has to come before arrange().
    store_config(config::GlobalTradingConfig{});
    c.arrange();
    const runtime::Status sold = heartbeat(id);
    ASSERT_FALSE(sold.ok());
    EXPECT_EQ(sold.error(), c.error);
    // Counts requests on any route, so even an order that was never executed would fail the test.
    EXPECT_EQ(api_.request_count(), 0u);
    EXPECT_EQ(stored_trade(id).status, "open");
    EXPECT_FALSE(stored_trade(id).sell_response_raw.has_value());
    // The lock outlasts the heartbeat, so it is undone here before the next position is inserted.
    unlock_wallet();
  }
}

TEST_F(RealSaleTest, ASaleSizesAPartlySoldPositionByWhatIsLeft) {
  struct Case {
    const char* remaining;
    const char* ordered;
  };
  int next = 0;
  // A remainder of 400 orders 400 × 10^9 raw units. Zero and NaN are not usable as a remainder, so
  // the sale falls back to the full 1,000 tokens. The values are SQL literals, hence the inner
  // quotes around nan.
  for (const Case& c : std::vector<Case>{{"400", "400000000000"}, {"0", "1000000000000"}, {"'nan'", "1000000000000"}}) {
    SCOPED_TRACE(c.remaining);
    const std::string id = "P" + std::to_string(++next);
    insert_position(id, {{"remaining_token_amount", c.remaining}});
    // The same executed amounts serve all three cases, because the test looks at what was ordered
    // and not at the profit.
    answer_sale("400000000000", "800000000");
    api_.clear_requests();
    ASSERT_TRUE(heartbeat(id).ok());
    const auto orders = api_.requests(Route::Order);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(ordered_amount(orders[0]), c.ordered);
  }
}

TEST_F(RealSaleTest, ASaleWhoseCloseFailedIsSettledLaterWithoutASecondOrder) {
  insert_position("S1");
  answer_sale("1000000000000", "2000000000");
  // Refuses just the change of status to "closed". Other updates still pass, so the sale's
  // response can be stored on the trade even though the close fails, and the later heartbeat
  // settles from that response.
  sql("CREATE TRIGGER refuse_close BEFORE UPDATE OF status ON trades WHEN NEW.status = 'closed' "
      "BEGIN SELECT RAISE(ABORT, 'Database pool disconnected'); END;");
  const runtime::Status failed = heartbeat("S1");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), StartsWith("Failed to close trade: "));
  EXPECT_THAT(failed.error(), HasSubstr("Database pool disconnected")) << "no retry rule in real mode";
  const records::TradeRecord kept = stored_trade("S1");
  EXPECT_EQ(kept.status, "open");
  ASSERT_TRUE(kept.sell_response_raw.has_value());
  EXPECT_EQ(json::parse(*kept.sell_response_raw)["signature"], "SellSig1");
  EXPECT_EQ(count_of(events_->sent(), "trade-closed"), 0u);

  sql("DROP TRIGGER refuse_close");
  // With no exit signal left, the second heartbeat has no reason of its own to sell. The close,
  // and the reason stored with it, must come from the sale kept on the trade.
  exit_->answer(strategy::SellSignal{});
  const runtime::Status settled = heartbeat("S1");
  ASSERT_TRUE(settled.ok()) << settled.error();
  // Counts both heartbeats, since the recorded requests are not cleared in between.
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "no second sale";
  const records::TradeRecord closed = stored_trade("S1");
  EXPECT_EQ(closed.status, "closed");
  EXPECT_EQ(closed.close_reason, kReason);
  EXPECT_DOUBLE_EQ(*closed.sellPrice, 0.002);
  EXPECT_EQ(count_of(events_->sent(), "trade-closed"), 1u);
}

// The sale went through, so its trade is closed from the estimate the sale
// was sized from: every token at the sale's price, which is kept with the
// sale for a later engine.
TEST_F(RealSaleTest, ALandedSaleWhoseAmountsCannotBeReadClosesFromItsEstimate) {
  struct Case {
    const char* name;
    bool settled_later;
  };
  // Equal to the cached price that insert_position() sets. The row's current_price is 0.0017
  // instead, so a close at 0.0018 shows that the estimate did not come from the row.
  const double price = 0.0018;
  int next = 0;
  for (const Case& c : {Case{"at once", false}, Case{"by a later engine", true}}) {
    SCOPED_TRACE(c.name);
    const std::string id = "U" + std::to_string(++next);
    log_.clear();
    insert_position(id, {{"current_price", "0.0017"}});
    // "1.5" is not a whole raw amount, so parsing the sold amount fails although the execute call
    // reported success.
    answer_sale("1.5", "2000000000");
    api_.clear_requests();
    const std::size_t closed_events = count_of(events_->sent(), "trade-closed");
    if (c.settled_later) {
      const runtime::Status failed = heartbeat_refusing_close(id, "disk full");
      ASSERT_FALSE(failed.ok());
      EXPECT_THAT(failed.error(), StartsWith("Failed to close trade: "));
      EXPECT_EQ(stored_trade(id).status, "open");
    }
    // The first heartbeat in one case and the second in the other. The exit signal is still
    // raised, so the single order also shows that a kept sale is settled before a new one is
    // considered.
    const runtime::Status settled = heartbeat(id);
    ASSERT_TRUE(settled.ok()) << settled.error();
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "never sold again";
    const records::TradeRecord closed = stored_trade(id);
    EXPECT_EQ(closed.status, "closed");
    EXPECT_EQ(closed.close_reason, kReason);
    EXPECT_DOUBLE_EQ(closed.sellPrice.value_or(0.0), price);
    // 1,000 × 0.0018 - 1.5 = 0.3 SOL.
    EXPECT_NEAR(closed.pnl, 1000 * price - 1.5, 1e-12);
    EXPECT_EQ(log_.count("❌ [SELL-ALL] Failed to extract Jupiter data: Failed to parse inputAmountResult: "),
              c.settled_later ? 2u : 1u);
    EXPECT_EQ(log_.count(fmt::format("⚠️ [SELL-ALL] Trade {} was sold but its executed amounts are unknown - closing "
                                     "it from the estimate: 1000.000000 tokens at {:.12f} SOL",
                                     id, price)),
              c.settled_later ? 2u : 1u);
    EXPECT_EQ(log_.count("Closing trade with REAL Jupiter execution data"), 0u);
    EXPECT_EQ(count_of(events_->sent(), "trade-closed"), closed_events + 1);
  }
}

// The API answers a sale it could not send (-1005: its blockhash expired
// before it landed) with a failure; the sale is ordered again at once, and
// its proceeds are what the wallet got, after the swap fee.
TEST_F(RealSaleTest, ASaleTheApiDidNotSendIsOrderedAgainAtOnce) {
  insert_position("R1");
  api_.answer(Route::Order, FakeResponse::text(fakes::SwapApi::order_answer(wallet_.public_key()).dump()));
  // The first execute call gets the failure and the second the success. Each must follow an order
  // of its own, so two of both are expected below.
  api_.answer_in_turn(Route::Execute,
                      {FakeResponse::json(fakes::SwapApi::execute_failure_2026(-1005, "Transaction expired")),
                       FakeResponse::json(fakes::SwapApi::execute_success_2026("SellSig1", "1000000000000",
                                                                               "1000000000000", "2000000000",
                                                                               "1990000000"))});
  const runtime::Status sold = heartbeat("R1");
  ASSERT_TRUE(sold.ok()) << sold.error();
  EXPECT_EQ(api_.requests(Route::Order).size(), 2u);
  EXPECT_EQ(api_.requests(Route::Execute).size(), 2u);
  const records::TradeRecord closed = stored_trade("R1");
  EXPECT_EQ(closed.status, "closed");
  // The last amount of the success answer counts: 1.99 SOL for 1,000 tokens is 0.00199 each, and
  // 1.99 - 1.5 leaves 0.49. Using the 2 SOL before the swap fee would give 0.5.
  EXPECT_DOUBLE_EQ(*closed.sellPrice, 0.00199);
  EXPECT_NEAR(closed.pnl, 0.49, 1e-12);
}

TEST_F(RealSaleTest, ASwapThatFailsLeavesTheTradeAsItWas) {
  insert_position("F1");
  // The failure comes at the order step, so nothing has been signed off to the exchange and the
  // trade must not carry a sale response. A stored response would make later heartbeats settle a
  // sale that never took place.
  api_.answer(Route::Order, FakeResponse::text("down", 500));
  const runtime::Status sold = heartbeat("F1");
  ASSERT_FALSE(sold.ok());
  EXPECT_THAT(sold.error(), StartsWith("Jupiter Ultra error: "));
  EXPECT_EQ(log_.count("❌ [SELL-ALL] Jupiter Ultra error: "), 1u);
  EXPECT_FALSE(stored_trade("F1").sell_response_raw.has_value());
}

TEST_F(RealSaleTest, ASaleThatCouldNotBeKeptOnTheTradeIsNotSentAgain) {
  insert_position("K1");
  answer_sale("1000000000000", "2000000000");
  // Unlike a trigger on the status alone, this refuses every update of the row. Neither the
  // response nor the close can be stored, so the sale has to be remembered outside the trade.
  sql("CREATE TRIGGER refuse_writes BEFORE UPDATE ON trades BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
  SellEngineRun run = fresh_run();
  // The exit signal stays raised for both ticks, so the second would order again if the first sale
  // were forgotten. Both ticks use the same run.
  for (int tick = 0; tick < 2; ++tick) {
    SCOPED_TRACE(tick);
    const runtime::Status failed = heartbeat("K1", run);
    ASSERT_FALSE(failed.ok());
    EXPECT_THAT(failed.error(), StartsWith("Failed to close trade: "));
  }
  EXPECT_FALSE(stored_trade("K1").sell_response_raw.has_value());
  // One message for two ticks: the second retries the settling without reporting the failed write
  // anew.
  EXPECT_EQ(log_.count("❌ [SELL-ALL] Sold, but the sale could not be kept on trade K1: "), 1u);
  EXPECT_TRUE(has_unrecorded_sale("K1"));
  // A manual close must also be refused here. The row still looks like an open, unsold trade, so
  // without the record of the unsaved sale this call would sell the tokens again.
  const runtime::Result<std::uint64_t> close = drive(runtime::spawn(
      trades::close_trade_by_id("K1", 0.002, std::nullopt, 1'700'000'000'000)));
  ASSERT_FALSE(close.ok()) << "nothing on the trade shows the sale";
  EXPECT_EQ(close.error(), "Trade K1 was sold by its sell engine, but the sale could not be recorded yet. Trade NOT "
                           "closed, so that its tokens are not sold twice. Try again shortly.");

  sql("DROP TRIGGER refuse_writes");
  {
    // A close that holds the trade may have read it before the settle.
    const runtime::Result<swap::CloseClaim> closing = swap::CloseClaim::acquire({"K1"});
    ASSERT_TRUE(closing.ok());
    // Finding the trade claimed is not an error: the tick succeeds, changes nothing and keeps the
    // unrecorded sale for a later one. The claim ends with this block, which lets the next
    // heartbeat settle.
    ASSERT_TRUE(heartbeat("K1", run).ok());
    EXPECT_EQ(stored_trade("K1").status, "open");
    EXPECT_TRUE(has_unrecorded_sale("K1"));
    EXPECT_EQ(log_.count("⚠️ [SELL-ENGINE] A close is already running for K1 - the earlier sale of trade K1 is "
                         "recorded on a later tick"),
              1u);
  }
  exit_->answer(strategy::SellSignal{});
  const runtime::Status settled = heartbeat("K1", run);
  ASSERT_TRUE(settled.ok()) << settled.error();
  // Covers all four heartbeats and the refused manual close, as the requests were never cleared.
  EXPECT_EQ(api_.requests(Route::Order).size(), 1u) << "no second sale";
  const records::TradeRecord closed = stored_trade("K1");
  ASSERT_EQ(closed.status, "closed");
  EXPECT_EQ(closed.close_reason, kReason);
  EXPECT_DOUBLE_EQ(closed.sellPrice.value_or(0.0), 0.002);
  EXPECT_FALSE(has_unrecorded_sale("K1"));
}

// Two real trades of one token: the engine sells the older one, and the
// wallet's stream reports that sale while it is in flight or after it. The
// detector's own guess would be the newer trade, whose tokens are still held.
TEST_F(RealSaleTest, TheOwnSellDetectorLeavesTheEnginesSaleToTheEngine) {
  config::EnvStore::remove(trading::own_tx_detector::kHeliusApiKeyName);
  struct Case {
    const char* name;
    bool while_selling;
  };
  int next = 0;
  for (const Case c : {Case{"while the sale is in flight", true}, Case{"after the close", false}}) {
    SCOPED_TRACE(c.name);
    const std::string older = "O" + std::to_string(++next);
    const std::string newer = "N" + std::to_string(next);
    insert_position(older, {{"open_date", "1000"}});
    insert_position(newer, {{"open_date", "2000"}});
    const std::string signature = "EngineSig" + std::to_string(next);
    // Both wait_for_requests(2) and the held answer work with request counts, so the previous
    // case's requests must be gone before the sale is set up.
    api_.clear_requests();
    hold_sale(signature);
    SellEngineRun run = fresh_run();
    runtime::JoinHandle<runtime::Status> tick = start_heartbeat(older, run);
    if (c.while_selling) {
      // Two requests mean that the order and the execute call have arrived while the answer is
      // still held back. The stream's report therefore comes in before the engine knows the result
      // of its sale.
      EXPECT_TRUE(api_.wait_for_requests(2, 30s)) << "the sale reached the exchange";
      EXPECT_TRUE(stream_reports_sale(signature).ok());
    }
    release();
    const runtime::Status sold = finish_heartbeat(std::move(tick));
    ASSERT_TRUE(sold.ok()) << sold.error();
    if (!c.while_selling) EXPECT_TRUE(stream_reports_sale(signature).ok());

    EXPECT_EQ(stored_trade(older).status, "closed");
    EXPECT_EQ(stored_trade(newer).status, "open") << "its tokens are still in the wallet";
    // The same message is expected in both cases: the detector must link the signature to the
    // older trade whether that trade is still being sold or already closed.
    EXPECT_TRUE(log_.contains("Sell " + signature + " belongs to our own close of trade " + older));
    // Retires the trade left open, so that the next case has just its own two open trades of this
    // token.
    sql("UPDATE trades SET status = 'closed' WHERE id = '" + newer + "'");
  }
}

// A manual close and the engine's sale of one trade exclude each other: the
// one that comes second sells nothing.
TEST_F(RealSaleTest, AManualCloseAndTheEnginesSaleNeverBothSell) {
  const auto close_by_id = [](std::string id) {
    return trades::close_trade_by_id(std::move(id), 0.0018, std::nullopt, 1'700'000'000'000);
  };
  name_wait(50ms);  // the manual close asks again for the balance service, which this App lacks
  {
    SCOPED_TRACE("the manual close first");
    insert_position("M1");
    hold_sale("CloseSig");
    runtime::JoinHandle<runtime::Result<std::uint64_t>> closing = runtime::spawn(close_by_id("M1"));
    ASSERT_TRUE(api_.wait_for_requests(2, 30s)) << "the close's sale reached the exchange";
    // Runs while the manual close waits for its execute answer. Leaving the trade to that close
    // counts as success for the tick, not as a failed sale.
    const runtime::Status tick = heartbeat("M1");
    EXPECT_TRUE(tick.ok()) << tick.error();
    EXPECT_EQ(log_.count("⚠️ [SELL-ALL] A close is already running for M1 - trade M1 is left to it"), 1u);
    release();
    const runtime::Result<std::uint64_t> closed = drive(std::move(closing));
    ASSERT_TRUE(closed.ok()) << closed.error();
    // One order for both attempts, and the reason below shows that it was the manual close that
    // sold.
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
    EXPECT_EQ(stored_trade("M1").close_reason, "Manual Close (User Action)");
  }
  {
    SCOPED_TRACE("the engine's sale first");
    insert_position("E1");
    // The first half's requests would otherwise count towards the third one and let the held
    // answer go too early.
    api_.clear_requests();
    hold_sale("EngineSig");
    SellEngineRun run = fresh_run();
    runtime::JoinHandle<runtime::Status> tick = start_heartbeat("E1", run);
    ASSERT_TRUE(api_.wait_for_requests(2, 30s)) << "the engine's sale reached the exchange";
    // The engine holds the claim from before its order until its close, so the manual close is
    // turned away at once. Unlike the engine's tick above, it gets an error, because its caller
    // has to learn that nothing was done.
    const runtime::Result<std::uint64_t> refused = drive(runtime::spawn(close_by_id("E1")));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "A close is already running for E1");
    release();
    const runtime::Status sold = finish_heartbeat(std::move(tick));
    ASSERT_TRUE(sold.ok()) << sold.error();
    EXPECT_EQ(api_.requests(Route::Order).size(), 1u);
    EXPECT_EQ(stored_trade("E1").close_reason, kReason);
  }
}

}  // namespace
}  // namespace quorvel::trading::testing
