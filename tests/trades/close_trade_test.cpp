// Closing the open trades of a token: each trade closed by its id once it is
// settled, a real one after its sale, and the front end told.
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "events/close_fixture.hpp"
#include "swap/close_claim.hpp"
#include "trades/close_trade.hpp"

namespace quorvel::trades {
namespace {

using events::close_test::FakeResponse;
using events::close_test::kCloseDate;
using events::close_test::payload_of;
using events::close_test::Route;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CloseTradeTest : public events::close_test::CloseTest {
 protected:
  runtime::Result<std::uint64_t> close(const std::string& mint, std::optional<double> price = 0.5) {
    return run(close_trade(mint, price, std::nullopt, kCloseDate));
  }
  // Puts a space after each status, the last one included, which is why the expected strings end
  // in a space.
  std::string statuses(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += column(id, "status") + " ";
    return out;
  }
  // The ids of the trades each "closed-trade" event carried.
  std::vector<std::string> closed_trade_events() const {
    std::vector<std::string> ids;
    for (const auto& sent : events_->sent()) {
      if (sent.event != "closed-trade") continue;
      ids.push_back(payload_of(sent)["id"]);
    }
    return ids;
  }
  const std::string mint_ = quorvel::commands::test::mint(0x81);
  // Built from mint_, so it must stay declared after it: members are initialised in the order of
  // declaration. The quotes make it an SQL literal.
  const std::string quoted_mint_ = "'" + mint_ + "'";
};

// Only the open and the partial row are written and counted, so the result is 2 and the earlier
// close keeps its price and date. The closed-trade events go further: they carry the mint's closed
// trades, the earlier one included, which makes three. The state change is sent for the mint as a
// whole, with the prefix mint_ and the mint in place of a trade id, and the balance snapshot is
// recalculated once and not per trade.
TEST_F(CloseTradeTest, ClosesEveryOpenOrPartialTradeOfTheMintAtOnePrice) {
  insert("earlier", {{"mint", quoted_mint_}, {"status", "'closed'"}, {"sell_price", "0.1"}, {"close_date", "1700000000000"}});
  insert("open", {{"mint", quoted_mint_}, {"open_date", "2000"}});
  insert("partial", {{"mint", quoted_mint_}, {"status", "'partial'"}, {"open_date", "1000"}});
  insert("other mint", {{"mint", "'Other'"}});
  register_idle_balance_manager();
  const runtime::Result<std::uint64_t> closed = close(mint_);
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_EQ(*closed, 2u);
  for (const char* id : {"open", "partial"}) {
    EXPECT_EQ(column(id, "status || '|' || sell_price || '|' || close_date"), "'closed|0.5|1700000123456'") << id;
  }
  EXPECT_EQ(column("other mint", "status"), "'open'");
  EXPECT_EQ(column("earlier", "sell_price || '|' || close_date"), "'0.1|1700000000000'");

  EXPECT_TRUE(log_.contains("🔒 [CLOSE-TRADE] mint: " + mint_ + ", sell_price: Some(0.5), sell_price_legacy: None"));
  EXPECT_EQ(log_.count("🎭 [CLOSE-TRADE] SIMULATION MODE - No real sell execution for trade "), 2u);
  EXPECT_TRUE(log_.contains("✅ [CLOSE-TRADE] Closing trade(s) in database for " + mint_ + " at price 0.50000000"));
  EXPECT_EQ(log_.count("✅ [CLOSE-TRADE] Balance snapshot recalculated after trade closure"), 1u);

  EXPECT_THAT(closed_trade_events(), ::testing::UnorderedElementsAre("earlier", "open", "partial"));
  const auto sent = events_->sent();
  const auto changed = std::find_if(sent.begin(), sent.end(), [](const auto& s) { return s.event == "trade_state_changed"; });
  ASSERT_NE(changed, sent.end());
  const json state = payload_of(*changed);
  EXPECT_EQ(state["trade_id"], "mint_" + mint_);
  EXPECT_EQ(state["mint"], mint_);
  EXPECT_TRUE(state["pnl"].is_null());
  EXPECT_EQ(quorvel::testing::count_of(sent, "trade-closure-update"), 1u);
  EXPECT_EQ(api_.request_count(), 0u);
}

// Selling 600 tokens for 0.12 SOL that cost 0.06 made the 0.06 already on the row. The 400 left
// cost 0.04 and are worth 400 times 0.0001, again 0.04, so the close adds nothing: profit stays
// 0.06, and less the 0.01 of fees the net is 0.05. Valuing the full 1000 tokens would count the
// sold ones twice.
TEST_F(CloseTradeTest, APartialTradeKeepsTheProfitItsStepsMadeAndValuesOnlyWhatItStillHolds) {
  // 1000 tokens for 0.1 SOL; 600 sold at twice the price made +0.06.
  insert("partial", {{"mint", quoted_mint_}, {"status", "'partial'"}, {"buy_price", "0.0001"}, {"amount_sol", "0.1"},
                     {"original_token_amount", "1000.0"}, {"remaining_token_amount", "400.0"},
                     {"realized_pnl", "0.06"}, {"pnl", "0.06"}, {"total_fees_sol", "0.01"}});
  const runtime::Result<std::uint64_t> closed = close(mint_, 0.0001);
  ASSERT_TRUE(closed.ok()) << closed.error();
  // Nine fixed decimals hide the rounding noise of binary fractions.
  EXPECT_EQ(column("partial", "printf('%.9f|%.9f|%.9f|%.9f', pnl, realized_pnl, final_pnl, net_pnl)"),
            "'0.060000000|0.060000000|0.060000000|0.050000000'");
}

// The simulated trade is the newer one and would be closed first, so finding it open shows that
// the refusals come before the first trade is touched. One claim held on the mint or on a single
// trade of it is enough to refuse the whole close.
TEST_F(CloseTradeTest, RefusalsWriteNothingAndSendNoEvent) {
  insert("real", {{"mint", quoted_mint_}, {"mode", "'real'"}, {"remaining_token_amount", "5.0"}, {"open_date", "1000"}});
  insert("sim", {{"mint", quoted_mint_}, {"open_date", "2000"}});
  struct Case {
    const char* name;
    std::string mint;
    std::optional<double> price;
    std::function<void()> arrange;
    std::string error;
  };
  std::string lower_case = mint_;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : lower_case) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"no App", mint_, 0.5, [] { app_access::clear_global_app(); }, "App not initialized"},
      {"mint in another case", lower_case, 0.5, [] {}, "No open trades found for this mint"},
      {"no price to be had", mint_, std::nullopt, [] {},
       "Current price not available - trade cannot be closed automatically"},
      {"wallet locked", mint_, 0.5, [] { wallet::lock_wallet_keys(); }, "Wallet must be unlocked for real trades"},
      {"a close of the mint running", mint_, 0.5, [] {}, "A close is already running for " + mint_},
      {"a close of one of its trades running", mint_, 0.5, [] {}, "A close is already running for real"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish_app();
    unlock_wallet();
    c.arrange();
    // Empty except in the two cases about a running close, where the key to hold is cut from the
    // end of the expected error. The claim ends with the loop pass, so it does not reach the next
    // case.
    std::optional<runtime::Result<swap::CloseClaim>> running;
    if (c.error.starts_with("A close is already running for ")) {
      running.emplace(swap::CloseClaim::acquire({c.error.substr(std::string("A close is already running for ").size())}));
    }
    const runtime::Result<std::uint64_t> closed = run(close_trade(c.mint, c.price, std::nullopt, kCloseDate));
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), c.error);
  }
  EXPECT_EQ(statuses({"real", "sim"}), "'open' 'open' ") << "not even the simulated trade";
  EXPECT_EQ(api_.request_count(), 0u);
  EXPECT_THAT(events_->sent(), IsEmpty());
  EXPECT_TRUE(log_.contains("❌ [CLOSE-TRADE] No wallet keys available - BLOCKING trade closure!"));
}

// Trades are sold and closed one by one, so a failed sale stops the run without taking back those
// finished before it. The caller gets an error although two rows are closed, and the front end
// must still be told, once for the run.
TEST_F(CloseTradeTest, AFailedLaterSaleLeavesTheEarlierSoldTradesClosedAndTheFrontEndTold) {
  // Newest first: the simulated trade, the real one that sells, the real one whose sale fails.
  insert("sim", {{"mint", quoted_mint_}, {"open_date", "3000"}});
  insert("sold", {{"mint", quoted_mint_}, {"mode", "'real'"}, {"original_token_amount", "1000.0"},
                  {"remaining_token_amount", "400.0"}, {"open_date", "2000"}});
  insert("unsold", {{"mint", quoted_mint_}, {"mode", "'real'"}, {"remaining_token_amount", "7.0"}, {"open_date", "1000"}});
  api_.answer(Route::Order, order());
  // The first answer goes to the trade opened at 2000 and the second to the one opened at 1000;
  // with the order reversed the wrong trade would be left open.
  api_.answer_in_turn(Route::Execute, {FakeResponse::json({{"status", "Success"}, {"signature", "5sig"}}),
                                       FakeResponse::json({{"status", "Failed"}, {"error", "slippage"}})});
  const runtime::Result<std::uint64_t> closed = close(mint_);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(),
            "Real sell failed: slippage. Trade NOT closed to prevent data inconsistency. Your tokens are still in your "
            "wallet.");
  EXPECT_EQ(statuses({"sim", "sold", "unsold"}), "'closed' 'closed' 'open' ");
  EXPECT_THAT(sold_amounts(), ElementsAre("400000000000", "7000000000"));
  EXPECT_THAT(closed_trade_events(), ::testing::UnorderedElementsAre("sim", "sold"));
  EXPECT_EQ(quorvel::testing::count_of(events_->sent(), "trade-closure-update"), 1u);
  EXPECT_TRUE(log_.contains("❌ [CLOSE-TRADE] Jupiter Ultra sell FAILED: slippage - BLOCKING trade closure!"));

  // Asked again, only the trade still held is sold.
  api_.clear_requests();
  // The sold trade is closed by now and no longer selected, so a retry does not sell its 400
  // tokens again; the emptied request list holds only this second run.
  answer_sale("6sig");
  const runtime::Result<std::uint64_t> again = close(mint_);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, 1u);
  EXPECT_THAT(sold_amounts(), ElementsAre("7000000000"));
}

TEST_F(CloseTradeTest, WithoutAnApplicationHandleTheCountIsTheSameAndNothingIsSent) {
  insert("a", {{"mint", quoted_mint_}});
  insert("b", {{"mint", quoted_mint_}, {"status", "'partial'"}});
  events::set_event_emitter(nullptr);
  const runtime::Result<std::uint64_t> closed = close(mint_, 0.0);
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_EQ(*closed, 2u);
  EXPECT_EQ(statuses({"a", "b"}), "'closed' 'closed' ");
  EXPECT_EQ(column("a", "sell_price"), "0.0") << "a given price of 0 closes at 0";
  EXPECT_THAT(events_->sent(), IsEmpty());
}

}  // namespace
}  // namespace quorvel::trades
