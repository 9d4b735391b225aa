// A close's own sale as the wallet's stream reports it: the own-sell detector
// leaves it to the close, which records the trade it sold, and a trade that
// another writer closed while it was being sold still counts as closed.
#include <chrono>
#include <string>

#include <gmock/gmock.h>

#include "config/env_store.hpp"
#include "events/close_fixture.hpp"
#include "support/own_sale_report.hpp"
#include "trades/close_trade.hpp"
#include "trades/close_trade_by_id.hpp"
#include "trading/own_tx_detector/own_tx_detector.hpp"

namespace quorvel::commands {
namespace {

using events::close_test::FakeResponse;
using events::close_test::kCloseDate;
using events::close_test::Route;
using namespace std::chrono_literals;

// Turns a join handle into a task that run() can wait for. The handle is taken by value so that it
// lives in the coroutine's frame while the join is pending; value() expects the joined task to
// have ended normally.
template <class T>
runtime::Task<T> joined(runtime::JoinHandle<T> handle) {
  co_return (co_await handle.join()).value();
}

class CloseOwnSaleTest : public events::close_test::CloseTest {
 protected:
  void SetUp() override {
    CloseTest::SetUp();
    config::EnvStore::remove(trading::own_tx_detector::kHeliusApiKeyName);
    // Two real trades of one token holding the same amount; "newer" is the
    // one the detector would guess.
    insert_held("older", 1000);
    insert_held("newer", 2000);
    api_.answer(Route::Order, order());
  }
  void insert_held(const std::string& id, int open_date) {
    insert(id, {{"mint", quoted_mint_}, {"mode", "'real'"}, {"original_token_amount", "1000.0"},
                {"remaining_token_amount", "1000.0"}, {"open_date", std::to_string(open_date)}});
  }
  // Writes over a connection of its own, past the pool, which lets a test play the other writer.
  void sql(const std::string& statement) { database::testing::raw_connection(db_path_).exec(statement); }
  // The sale's answer waits for one request more than the order and the
  // execute call: the test's own, sent by release().
  void hold_sale(const std::string& signature) {
    FakeResponse execute = FakeResponse::json({{"status", "Success"}, {"signature", signature}});
    // The order is request 1, the execute call 2 and release() 3. The tests clear the recorded
    // requests before each held sale; otherwise earlier ones would count towards the 3.
    execute.hold_until_requests = 3;
    api_.answer(Route::Execute, std::move(execute));
  }
  void release() const { quorvel::testing::release_held_answer(api_); }
  runtime::Status stream_reports_sale(const std::string& signature) {
    // 1000 tokens at the close price of 0.0005 make 0.5 SOL. Both trades hold that amount, so the
    // amount cannot tell which one was sold.
    return quorvel::testing::report_own_sale(*pool_, taker_, mint_, signature, 0.5, 1000.0);
  }

  // Has to stay above quoted_mint_, which is built from it: members are initialised in the order
  // of their declaration.
  const std::string mint_ = quorvel::commands::test::mint(0x91);
  const std::string quoted_mint_ = "'" + mint_ + "'";
};

TEST_F(CloseOwnSaleTest, TheDetectorLeavesTheClosesSaleToTheCloseWhenItIsReported) {
  struct Case {
    const char* name;
    bool while_selling;
  };
  for (const Case c : {Case{"while the sale is in flight", true}, Case{"after the close", false}}) {
    SCOPED_TRACE(c.name);
    // The first case leaves "older" closed, so it is reopened with its full amount for the second.
    // "newer" must stay open through both.
    sql("UPDATE trades SET status = 'open', close_reason = NULL, remaining_token_amount = 1000.0 WHERE id = 'older'");
    api_.clear_requests();
    // Each case has its own signature, so the log line of the first cannot satisfy the check of
    // the second.
    const std::string signature = std::string("sig-") + (c.while_selling ? "during" : "after");
    hold_sale(signature);
    // Spawned rather than run, because the test has to act while the sale's answer is held back.
    auto closing = runtime::spawn(trades::close_trade_by_id("older", 0.0005, std::nullopt, kCloseDate));
    if (c.while_selling) {
      // Two requests mean that the execute call has arrived but is unanswered, so the stream's
      // report overtakes the reply the close is waiting for.
      ASSERT_TRUE(api_.wait_for_requests(2, 30s)) << "the sale reached the exchange";
      EXPECT_TRUE(stream_reports_sale(signature).ok());
    }
    release();
    const runtime::Result<std::uint64_t> closed = run(joined(std::move(closing)));
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(*closed, 1u);
    // By now "older" is closed and "newer" is the one open trade of this token, the likeliest
    // moment for the detector to close the wrong one.
    if (!c.while_selling) EXPECT_TRUE(stream_reports_sale(signature).ok());

    EXPECT_EQ(column("older", "status || '|' || close_reason"), "'closed|Manual Close (User Action)'");
    EXPECT_EQ(column("newer", "status"), "'open'") << "its tokens are still in the wallet";
    EXPECT_TRUE(log_.contains("Sell " + signature + " belongs to our own close of trade older - left to the close"));
  }
}

TEST_F(CloseOwnSaleTest, ATradeClosedElsewhereWhileItWasSoldCountsAsClosed) {
  const auto fees = publish_fee_recorder();
  // The order carries the test: wait until the sale is in flight, record the trade closed, then
  // let the answer through. Releasing earlier would let the close record the trade itself.
  const auto closed_elsewhere = [&] {
    ASSERT_TRUE(api_.wait_for_requests(2, 30s)) << "the sale reached the exchange";
    sql("UPDATE trades SET status = 'closed', close_reason = 'Real sell confirmed' WHERE id = 'newer'");
    release();
  };
  {
    SCOPED_TRACE("by id");
    api_.clear_requests();
    hold_sale("sig-by-id");
    auto closing = runtime::spawn(trades::close_trade_by_id("newer", 0.0005, std::nullopt, kCloseDate));
    closed_elsewhere();
    const runtime::Result<std::uint64_t> closed = run(joined(std::move(closing)));
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(*closed, 1u);
    EXPECT_EQ(column("older", "status"), "'open'");
    // The close counts the trade but passes no fee on, since crediting the same sale again would
    // double it.
    EXPECT_THAT(fees->seen(), ::testing::IsEmpty()) << "the other writer's close credited the sale";
  }
  {
    SCOPED_TRACE("by token: the trades after it are still sold");
    sql("UPDATE trades SET status = 'open', close_reason = NULL WHERE id = 'newer'");
    api_.clear_requests();
    hold_sale("sig-by-mint");
    // "newer" is sold first and held. Once release() has brought the count to 3, the later
    // requests for "older" are past the threshold and its sale is answered without another
    // release.
    auto closing = runtime::spawn(trades::close_trade(mint_, 0.0005, std::nullopt, kCloseDate));
    closed_elsewhere();
    const runtime::Result<std::uint64_t> closed = run(joined(std::move(closing)));
    ASSERT_TRUE(closed.ok()) << closed.error();
    // One trade closed elsewhere and one closed here both count.
    EXPECT_EQ(*closed, 2u);
    EXPECT_EQ(column("older", "status || '|' || close_reason"), "'closed|Manual Close (User Action)'");
    EXPECT_THAT(sold_amounts(), ::testing::ElementsAre("1000000000000", "1000000000000"));
  }
  // One line from each block above.
  EXPECT_EQ(log_.count("Trade newer was sold and meanwhile recorded closed elsewhere - counted as closed"), 2u);
}

}  // namespace
}  // namespace quorvel::commands
