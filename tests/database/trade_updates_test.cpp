/*
 * Exercises calls on single trades and mints: writing fresh figures at a new price, finding profit
 * steps that have fallen due, and reading a few cells by id. Trades are inserted with chosen
 * cells, then the stored row or the returned value is compared. Broken steps are an error in the
 * step lookup, whereas reading the full trade turns them into an empty list.
 */
#include <gmock/gmock.h>

#include "database/database.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

class LiveTradeData : public TradeDatabase {
 protected:
  // In SQL the concatenation is NULL as a whole if one of the four cells is NULL, so a match also
  // proves that the four are filled.
  std::string live(const std::string& id) {
    return value("SELECT current_price || '|' || change_pct || '|' || pnl || '|' || max_change_pct FROM trades "
                 "WHERE id = '" + id + "'");
  }
};

// The profit is realized_pnl plus the tokens held times the price gain. With no original amount
// the tokens come from the buy, 1.0 SOL / 0.01 = 100, of which 50 held at +0.01 give 0.5. The held
// amount is kept between 0 and the amount bought: 500 counts as 100 and gives 1.0, -5 counts as 0.
// The highest change rises with the price but stays at 250 when the new change is -50.
TEST_F(LiveTradeData, FiguresAtANewPrice) {
  const struct {
    const char* name;
    Columns columns;
    double price;
    const char* expected;  // current price | change | pnl | highest change
  } cases[] = {
      {"tokens from the buy",
       {{"original_token_amount", "0.0"}, {"remaining_token_amount", "50.0"}, {"realized_pnl", "0.0"}},
       0.02, "'0.02|100.0|0.5|100.0'"},
      {"tokens NULL", {{"original_token_amount", "NULL"}, {"remaining_token_amount", "50.0"}}, 0.02,
       "'0.02|100.0|0.5|100.0'"},
      {"held above bought",
       {{"original_token_amount", "100.0"}, {"remaining_token_amount", "500.0"}}, 0.02, "'0.02|100.0|1.0|100.0'"},
      {"held negative", {{"original_token_amount", "100.0"}, {"remaining_token_amount", "-5.0"}}, 0.02,
       "'0.02|100.0|0.0|100.0'"},
      {"nothing held", {{"original_token_amount", "100.0"}, {"remaining_token_amount", "0.0"}, {"realized_pnl", "0.3"}},
       0.02, "'0.02|100.0|0.3|100.0'"},
      {"below the peak",
       {{"original_token_amount", "100.0"}, {"remaining_token_amount", "100.0"}, {"max_change_pct", "250.0"}}, 0.005,
       "'0.005|-50.0|-0.5|250.0'"},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", c.columns);
    EXPECT_EQ(db_->update_live_data("Mint1", c.price).value(), 1u) << c.name;
    EXPECT_EQ(live("t"), c.expected) << c.name;
  }
}

// The return value counts the rows written, here the open and the partial one. A buy price of 0
// leaves no base for a percentage, so that row is skipped and keeps its old figures.
TEST_F(LiveTradeData, OnlyOpenTradesOfTheMintWithABuyPrice) {
  insert_trade("open", {{"remaining_token_amount", "100.0"}});
  insert_trade("partial", {{"status", "'partial'"}, {"remaining_token_amount", "100.0"}});
  insert_trade("zero-buy", {{"buy_price", "0.0"}});
  insert_trade("closed", {{"status", "'closed'"}});
  insert_trade("other", {{"mint", "'Other'"}});
  EXPECT_EQ(db_->update_live_data("Mint1", 0.02).value(), 2u);
  EXPECT_EQ(live("zero-buy"), "'0.0|0.0|0.0|0.0'");
  EXPECT_EQ(live("closed"), "'0.0|0.0|0.0|0.0'");
  EXPECT_EQ(live("other"), "'0.0|0.0|0.0|0.0'");
  EXPECT_EQ(db_->update_live_data("Nobody", 0.02).value(), 0u);
}

// A target equal to the current profit counts as due, so 50 returns s20 and s50 in stored order.
// The executed step is left out although its target of 10 is passed. An empty list is a valid
// answer, but null or broken steps and an unknown id are errors.
TEST_F(LiveTradeData, PendingStepsThatFellDue) {
  insert_trade("t", {{"steps_json", R"('[{"id":"s20","profit_pct_target":20,"sell_percentage":25,"status":"pending"},)"
                                    R"({"id":"done","profit_pct_target":10,"sell_percentage":25,"status":"executed"},)"
                                    R"({"id":"s50","profit_pct_target":50,"sell_percentage":25,"status":"pending"},)"
                                    R"({"id":"s100","profit_pct_target":100,"sell_percentage":25,"status":"pending"}]')"}});
  insert_trade("none", {{"steps_json", "'[]'"}});
  insert_trade("null", {{"steps_json", "NULL"}});
  insert_trade("bad", {{"steps_json", "'[{'"}});
  auto due = db_->get_pending_steps("t", 50.0);
  ASSERT_TRUE(due.ok()) << due.error();
  ASSERT_EQ(due->size(), 2u);
  EXPECT_EQ((*due)[0].id, "s20");
  EXPECT_EQ((*due)[1].id, "s50");
  EXPECT_TRUE(db_->get_pending_steps("none", 50.0).value().empty());
  EXPECT_EQ(db_->get_pending_steps("null", 50.0).error(), "Invalid column type Null at index: 0, name: steps_json");
  EXPECT_THAT(db_->get_pending_steps("bad", 50.0).error(),
              ::testing::StartsWith("Invalid column type Text at index: 0, name: steps_json: "));
  EXPECT_EQ(db_->get_pending_steps("missing", 50.0).error(), "Query returned no rows");
}

// A null original amount reads as 0.0 and isn't replaced by the remaining 7.0.
TEST_F(LiveTradeData, SingleRowReads) {
  insert_trade("t", {{"original_token_amount", "NULL"}, {"remaining_token_amount", "7.0"}, {"open_date", "1234"}});
  const auto amounts = db_->get_trade_amounts("t").value();
  EXPECT_EQ(amounts.buy_price, 0.01);
  EXPECT_EQ(amounts.amount_sol, 1.0);
  EXPECT_EQ(amounts.original_token_amount, 0.0);
  EXPECT_EQ(amounts.remaining_token_amount, 7.0);
  EXPECT_EQ(db_->get_trade_amount_sol("t").value(), 1.0);
  EXPECT_EQ(db_->get_trade_open_date("t").value(), 1234);
  EXPECT_EQ(db_->get_trade_mint("t").value(), "Mint1");
  EXPECT_EQ(db_->get_trade_mint("missing").error(), "Query returned no rows");
  EXPECT_EQ(db_->get_trade_amounts("missing").error(), "Query returned no rows");
  run("INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES ('a', 'u', 1), ('b', 'u', 1)");
  EXPECT_EQ(db_->count_token_metadata().value(), 2);
}

}  // namespace
}  // namespace quorvel::database
