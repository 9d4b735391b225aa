// What the closes sell of a real trade: nothing when its sell engine sold it
// already and kept the sale on the still-open trade, only what is left once a
// take-profit step the engine sold but could not record is recorded, and the
// bought amount when the remaining one reads 0, as the sell engine does.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "events/close_fixture.hpp"
#include "records/trade_step.hpp"
#include "trades/close_trade.hpp"
#include "trades/close_trade_by_id.hpp"
#include "trading/sell/unrecorded_sales.hpp"

namespace quorvel::commands {
namespace {

using events::close_test::kCloseDate;
using ::testing::ElementsAre;

// A real trade's two steps, the first sold by the sell engine for 0.25 SOL
// (500 of its 1,000 tokens) but not recorded: still pending, with the sale's
// signature, and the sale as the trade's raw sell response.
quorvel::testing::Columns with_unrecorded_step() {
  records::TradeStep sold{.id = "step1", .profit_pct_target = 20, .sell_percentage = 50};
  sold.sell_price = 0.0005;
  sold.sell_amount_sol = 0.25;
  sold.signature = "StepSig";
  sold.status = "pending";
  records::TradeStep last{.id = "step2", .profit_pct_target = 90, .sell_percentage = 100};
  last.status = "pending";
  std::string steps;
  records::steps_to_json({sold, last}, steps);
  return {{"take_profit_mode", "'partial_steps'"},
          {"remaining_token_amount", "1000.0"},
          {"steps_json", "'" + steps + "'"},
          {"sell_response_raw",
           R"('{"signature":"StepSig","details":{"execution":{"inputAmountResult":"500000000000",)"
           R"("outputAmountResult":"250000000"}}}')"}};
}

class CloseEngineSaleTest : public events::close_test::CloseTest {
 protected:
  using Close = std::function<runtime::Result<std::uint64_t>(const std::string& id, const std::string& mint)>;
  std::vector<std::pair<const char*, Close>> closes() {
    return {{"by id", [this](const std::string& id, const std::string&) {
               return run(trades::close_trade_by_id(id, 0.0005, std::nullopt, kCloseDate));
             }},
            {"by token", [this](const std::string&, const std::string& mint) {
               return run(trades::close_trade(mint, 0.0005, std::nullopt, kCloseDate));
             }}};
  }
  // A real trade of 1000 bought tokens on a token of its own.
  std::string insert_real(const std::string& id, std::uint8_t key, const quorvel::testing::Columns& columns) {
    const std::string mint = quorvel::commands::test::mint(key);
    quorvel::testing::Columns all{{"mint", "'" + mint + "'"}, {"mode", "'real'"}, {"original_token_amount", "1000.0"}};
    for (const auto& [name, literal] : columns) all[name] = literal;
    insert(id, all);
    return mint;
  }
};

TEST_F(CloseEngineSaleTest, ATradeItsSellEngineSoldIsClosedWithoutASecondSale) {
  std::uint8_t key = 0xa0;
  for (const auto& [name, close] : closes()) {
    SCOPED_TRACE(name);
    const std::string id = std::string("sold ") + name;
    // Its amounts could not be read, so the engine could not settle it; it
    // keeps the sale in its memory too.
    const trading::UnrecordedSale kept_by_engine(id);
    const std::string mint =
        insert_real(id, ++key,
                    {{"remaining_token_amount", "1000.0"},
                     {"sell_response_raw",
                      R"('{"signature":"SellSig1","details":{"execution":{"inputAmountResult":"1.5"}}}')"}});
    const runtime::Result<std::uint64_t> closed = close(id, mint);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(*closed, 1u);
    EXPECT_EQ(column(id, "status"), "'closed'");
    EXPECT_TRUE(log_.contains("Trade " + id + " was already sold by its sell engine (signature SellSig1)"));
  }
  EXPECT_EQ(api_.request_count(), 0u);
}

TEST_F(CloseEngineSaleTest, AStepSoldButNotRecordedIsRecordedFirstAndOnlyWhatIsLeftSold) {
  std::uint8_t key = 0xc0;
  for (const auto& [name, close] : closes()) {
    SCOPED_TRACE(name);
    const std::string id = std::string("stepped ") + name;
    const std::string mint = insert_real(id, ++key, with_unrecorded_step());
    answer_sale("CloseSig");
    const runtime::Result<std::uint64_t> closed = close(id, mint);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(column(id, "status"), "'closed'");
    EXPECT_EQ(column(id, "total_sold_sol"), "0.25") << "the step's sale is recorded";
    EXPECT_TRUE(log_.contains("[TAKE-PROFIT] Step 1 of trade " + id +
                              " was sold earlier without its record; recording it"));
  }
  EXPECT_THAT(sold_amounts(), ElementsAre("500000000000", "500000000000"));
}

TEST_F(CloseEngineSaleTest, AStepSoldThatCannotBeRecordedRefusesTheClose) {
  database::testing::raw_connection(db_path_).exec(
      "CREATE TRIGGER refuse_step BEFORE UPDATE OF remaining_token_amount ON trades "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  std::uint8_t key = 0xd0;
  for (const auto& [name, close] : closes()) {
    SCOPED_TRACE(name);
    const std::string id = std::string("unrecorded ") + name;
    const std::string mint = insert_real(id, ++key, with_unrecorded_step());
    const runtime::Result<std::uint64_t> closed = close(id, mint);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "A take-profit step of trade " + id +
                                  " was sold but could not be recorded yet. Trade NOT closed, so that its tokens are "
                                  "not sold twice. Try again shortly.");
    EXPECT_EQ(column(id, "status"), "'open'");
  }
  EXPECT_EQ(api_.request_count(), 0u);
}

TEST_F(CloseEngineSaleTest, ARemainingAmountOfZeroIsReadAsUnknownAndTheBoughtAmountSold) {
  std::uint8_t key = 0xb0;
  for (const auto& [name, close] : closes()) {
    SCOPED_TRACE(name);
    const std::string id = std::string("unknown ") + name;
    const std::string mint = insert_real(id, ++key, {{"remaining_token_amount", "0.0"}});
    answer_sale("5sig");
    const runtime::Result<std::uint64_t> closed = close(id, mint);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(column(id, "status"), "'closed'");
  }
  EXPECT_THAT(sold_amounts(), ElementsAre("1000000000000", "1000000000000"));
}

}  // namespace
}  // namespace quorvel::commands
