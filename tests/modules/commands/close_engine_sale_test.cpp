// What the closes sell of a real trade: nothing when its sell engine sold it
// already and kept the sale on the still-open trade, and the bought amount
// when the remaining one reads 0, as the sell engine does.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "modules/commands/close_fixture.hpp"
#include "modules/commands/close_trade.hpp"
#include "modules/commands/close_trade_by_id.hpp"

namespace quorvel::modules::commands {
namespace {

using close_test::kCloseDate;
using ::testing::ElementsAre;

class CloseEngineSaleTest : public close_test::CloseTest {
 protected:
  using Close = std::function<Result<std::uint64_t>(const std::string& id, const std::string& mint)>;
  std::vector<std::pair<const char*, Close>> closes() {
    return {{"by id", [this](const std::string& id, const std::string&) {
               return run(close_trade_by_id(id, 0.0005, std::nullopt, kCloseDate));
             }},
            {"by token", [this](const std::string&, const std::string& mint) {
               return run(close_trade(mint, 0.0005, std::nullopt, kCloseDate));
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
    // Its amounts could not be read, so the engine could not settle it.
    const std::string mint =
        insert_real(id, ++key,
                    {{"remaining_token_amount", "1000.0"},
                     {"sell_response_raw",
                      R"('{"signature":"SellSig1","details":{"execution":{"inputAmountResult":"1.5"}}}')"}});
    const Result<std::uint64_t> closed = close(id, mint);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(*closed, 1u);
    EXPECT_EQ(column(id, "status"), "'closed'");
    EXPECT_TRUE(log_.contains("Trade " + id + " was already sold by its sell engine (signature SellSig1)"));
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
    const Result<std::uint64_t> closed = close(id, mint);
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(column(id, "status"), "'closed'");
  }
  EXPECT_THAT(sold_amounts(), ElementsAre("1000000000000", "1000000000000"));
}

}  // namespace
}  // namespace quorvel::modules::commands
