/*
 * Pins the exact JSON of trades and of trade statistics. Each type has a text form, to_json, and a
 * value form, to_value, and the two carry the same keys but in different orders. The trade is
 * first stored and read back, so its expectation also covers how odd column contents are read.
 * Because whole strings are compared, adding, renaming or moving a field breaks these checks.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

class StoredTradeForms : public TradeDatabase {};

// An open trade as stored by an insertion, with one pending step and the two
// snapshots, which neither form carries.
TEST_F(StoredTradeForms, TextAndValueFormsOfAStoredTrade) {
  // Several values are awkward on purpose. The step has whole numbers, which must come out as 50.0
  // and 100.0, and lacks its optional keys, which must come out as null. The text in pnl has to be
  // read as 0.0 without failing the row. The name holds real quotes and a line break that need
  // escaping, and an accented letter that must pass through unescaped.
  insert_trade("t1", {{"take_profit_mode", "'partial_steps'"},
                      {"steps_json", R"('[{"id":"t1-step-0","profit_pct_target":50,"sell_percentage":100,)"
                                     R"("status":"pending"}]')"},
                      {"buy_snapshot", "'{\"a\":1}'"},
                      {"sell_snapshot", "'{}'"},
                      {"signature", "'SIM_1'"},
                      {"pnl", "'not a number'"},
                      {"name", "'Café \"q\"\nline'"}});
  const auto trade = db_->get_trade_by_id("t1").value().value();
  std::string text;
  trade.to_json(text);
  // The text form keeps a fixed field order that starts with the id. Unset optional fields are
  // written as null rather than left out, and the key styles are mixed, with realized_pnl next to
  // changePct, so the spelling of each key matters.
  EXPECT_EQ(text,
            R"({"id":"t1","mint":"Mint1","symbol":"SYM","name":"Café \"q\"\nline","amountSOL":1.0,"buyPrice":0.01,)"
            R"("sellPrice":null,"openDate":1000,"closeDate":null,"status":"open","mode":"simulation",)"
            R"("signature":"SIM_1","maxChangePct":0.0,"auto":false,"autoSellForbidden":false,"strategy":null,)"
            R"("image":null,"currentPrice":0.0,"changePct":0.0,"pnl":0.0,"realized_pnl":0.0,)"
            R"("buy_fees_breakdown":null,"sell_fees_breakdown":null,"effective_buy_price":0.0,)"
            R"("effective_sell_price":0.0,"total_fees_sol":0.0,"net_pnl":0.0,"take_profit_mode":"partial_steps",)"
            R"("original_token_amount":0.0,"remaining_token_amount":0.0,"total_sold_sol":0.0,)"
            R"("steps":[{"id":"t1-step-0","profit_pct_target":50.0,"sell_percentage":100.0,"sell_price":null,)"
            R"("sell_amount_sol":null,"sell_token_amount":null,"executed_at":null,"signature":null,)"
            R"("status":"pending","step_pnl":null,"step_pnl_pct":null}],"isExpanded":false,)"
            R"("comprehensive_score":0.0,"macd_signal":null,"close_reason":null,"final_change_pct":null,)"
            R"("final_pnl":null,"finalMaxChangePct":null,"buy_response_raw":null,"sell_response_raw":null,)"
            R"("token_image_url":null,"comprehensive_score_at_buy":null,"comprehensive_score_at_sell":null,)"
            R"("macd_signal_at_buy":null,"macd_signal_at_sell":null})");
  // The value form lists its keys in byte order, where capitals sort before the underscore:
  // buyPrice comes ahead of buy_fees_breakdown. The keys inside the step are sorted in the same
  // way.
  EXPECT_EQ(trade.to_value().dump(),
            R"({"amountSOL":1.0,"auto":false,"autoSellForbidden":false,"buyPrice":0.01,"buy_fees_breakdown":null,)"
            R"("buy_response_raw":null,"changePct":0.0,"closeDate":null,"close_reason":null,)"
            R"("comprehensive_score":0.0,"comprehensive_score_at_buy":null,"comprehensive_score_at_sell":null,)"
            R"("currentPrice":0.0,"effective_buy_price":0.0,"effective_sell_price":0.0,"finalMaxChangePct":null,)"
            R"("final_change_pct":null,"final_pnl":null,"id":"t1","image":null,"isExpanded":false,)"
            R"("macd_signal":null,"macd_signal_at_buy":null,"macd_signal_at_sell":null,"maxChangePct":0.0,)"
            R"("mint":"Mint1","mode":"simulation","name":"Café \"q\"\nline","net_pnl":0.0,"openDate":1000,)"
            R"("original_token_amount":0.0,"pnl":0.0,"realized_pnl":0.0,"remaining_token_amount":0.0,)"
            R"("sellPrice":null,"sell_fees_breakdown":null,"sell_response_raw":null,"signature":"SIM_1",)"
            R"("status":"open","steps":[{"executed_at":null,"id":"t1-step-0","profit_pct_target":50.0,)"
            R"("sell_amount_sol":null,"sell_percentage":100.0,"sell_price":null,"sell_token_amount":null,)"
            R"("signature":null,"status":"pending","step_pnl":null,"step_pnl_pct":null}],"strategy":null,)"
            R"("symbol":"SYM","take_profit_mode":"partial_steps","token_image_url":null,"total_fees_sol":0.0,)"
            R"("total_sold_sol":0.0})");
}

TEST(TradeStatsForms, TextAndValueForms) {
  // The fields are filled by position, so reordering the struct would shift the numbers. They
  // agree with each other: 1 open and 2 closed make 3, 1 win in 2 closed is 50.0 percent, and 0.25
  // with -0.05 gives 0.2.
  TradeStats stats{3, 1, 2, 1, 1, 50.0, 0.25, -0.05, 0.2};
  EXPECT_EQ(stats.to_json(),
            R"({"total":3,"openCount":1,"closedCount":2,"wins":1,"losses":1,"winRate":50.0,"realizedPnl":0.25,)"
            R"("openPnl":-0.05,"totalPnl":0.2})");
  EXPECT_EQ(stats.to_value().dump(),
            R"({"closedCount":2,"losses":1,"openCount":1,"openPnl":-0.05,"realizedPnl":0.25,"total":3,)"
            R"("totalPnl":0.2,"winRate":50.0,"wins":1})");
  // JSON has no way to write NaN, so the text must say null. The value form has to hold a real
  // null as well: a NaN kept as a number would print as null but fail is_null.
  stats.winRate = std::nan("");
  EXPECT_THAT(stats.to_json(), ::testing::HasSubstr(R"("winRate":null,)"));
  EXPECT_TRUE(stats.to_value().at("winRate").is_null());
}

}  // namespace
}  // namespace quorvel::database
