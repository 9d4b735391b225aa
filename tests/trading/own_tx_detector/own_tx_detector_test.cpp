// The wallet's own stream trades matched to their trades and measured from
// the chain, or from the message when the chain cannot be asked.
#include "trading/own_tx_detector/own_tx_detector.hpp"

#include <chrono>
#include <string>

#include <gmock/gmock.h>

#include "support/log_capture.hpp"
#include "swap/real_tx_monitor/chain_fixture.hpp"

namespace quorvel::trading::own_tx_detector {
namespace {

using fakes::RpcAnswer;
using swap::test::ChainTx;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Each test inserts trade rows, builds a stream message and runs one of the two detector entry
// points to its end on the calling thread. What the detector did is then read back from the rows,
// the positions, the captured log and the RPC calls.
class OwnTxDetectorTest : public swap::test::ChainTest {
 protected:
  // The key is reached through static calls rather than through the fixture, so it is removed on
  // both sides of a test. A test therefore starts in the branch without a key and sets one itself
  // when the chain is to be asked.
  void SetUp() override {
    ChainTest::SetUp();
    config::EnvStore::remove(kHeliusApiKeyName);
  }
  void TearDown() override {
    config::EnvStore::remove(kHeliusApiKeyName);
    ChainTest::TearDown();
  }

  // The kind is stored exactly as given, which lets a test send "Buy" or "SELL" to check the case.
  // Only the exact text "sell" gets the sale's signature; "SELL" gets the buy's.
  database::RawTransaction message(const char* kind, double sol, double tokens, double price = 1e-7) const {
    database::RawTransaction tx;
    // Not a signature the sale tests use: the close-sale registry remembers
    // the signatures of sales made in this process.
    tx.signature = kind == std::string("sell") ? "StreamSellSig1" : "BuySig1";
    tx.mint = mint_;
    tx.trader_public_key = wallet_;
    tx.tx_type = kind;
    tx.sol_amount = sol;
    tx.token_amount = tokens;
    tx.price = price;
    return tx;
  }
  // emplace keeps a key that is already there, so whatever the caller passes in more wins over
  // these values: a mode of 'simulation' survives. The values are SQL literals, hence the quotes
  // inside the strings.
  void real_trade(const std::string& id, double amount_sol, std::int64_t opened,
                  quorvel::testing::Columns more = {}) {
    more.emplace("mint", "'" + mint_ + "'");
    more.emplace("mode", "'real'");
    more.emplace("amount_sol", std::to_string(amount_sol));
    more.emplace("open_date", std::to_string(opened));
    more.emplace("original_token_amount", "1000000");
    more.emplace("remaining_token_amount", "1000000");
    insert_trade(id, more);
  }
  runtime::Status buy(const database::RawTransaction& tx) {
    return runtime::block_on(detect_own_buy_transaction(wallet_, tx, *pool_));
  }
  runtime::Status sell(const database::RawTransaction& tx) {
    return runtime::block_on(process_own_sell_transaction(wallet_, tx, *pool_));
  }
  // Positions as the chain buy left them, for the sells.
  void chain_buy_recorded() {
    // The wallet falls from 2.5 to 2.4 SOL and ends with 1,000,000 tokens, so the chain shows 0.1
    // SOL spent. An open real trade of that size must have been inserted first. A failed ASSERT
    // here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(config::EnvStore::set(kHeliusApiKeyName, "K").ok());
    ChainTx tx;
    tx.keys = {vault_, wallet_};
    tx.pre_balances = {1, 2'500'000'000};
    tx.post_balances = {1, 2'400'000'000};
    tx.post_tokens = {{mint_, wallet_, 1'000'000}};
    answer_transaction(tx);
    ASSERT_TRUE(buy(message("buy", 0.1, 1'000'000)).ok());
  }
  // Continues from the balance the chain buy ended with: 2.40 to 2.49 SOL is 0.09 SOL received.
  // The tokens stand only in the balances before, so the whole holding is gone afterwards. The
  // signature has to equal the one message gives a "sell".
  ChainTx chain_sell() const {
    ChainTx tx;
    tx.signature = "StreamSellSig1";
    tx.keys = {vault_, wallet_};
    tx.pre_balances = {1, 2'400'000'000};
    tx.post_balances = {1, 2'490'000'000};
    tx.pre_tokens = {{mint_, wallet_, 1'000'000}};
    return tx;
  }
};

// The stored trade has the same mint and amount as the messages, so a filter that let one through
// would change its row. A message that is passed over counts as success, not as an error.
TEST_F(OwnTxDetectorTest, OnlyTheWalletsOwnTradesOfTheirKindAreLookedAt) {
  real_trade("real-1", 0.1, 1000);
  const std::vector<std::string> before = rows();
  quorvel::testing::LogCapture log;
  database::RawTransaction other_wallet = message("buy", 0.1, 1000);
  other_wallet.trader_public_key = vault_;
  for (const database::RawTransaction& tx : {message("Buy", 0.1, 1000), other_wallet, message("sell", 0.1, 1e6)}) {
    EXPECT_TRUE(buy(tx).ok());
  }
  EXPECT_TRUE(sell(message("SELL", 0.1, 1e6)).ok());
  EXPECT_TRUE(sell(message("buy", 0.1, 1e6)).ok());
  EXPECT_EQ(rows(), before);
  EXPECT_FALSE(log.contains("Detected OUR"));
}

// The newer trade comes first and is 4.9 % away from 0.1049, which is enough to win although the
// older one at 0.104 is closer. At 0.094 neither is within 5 %, so the newest is taken. A stored
// signature beats both order and amount.
TEST_F(OwnTxDetectorTest, ABuyMatchesItsSignatureThenTheFirstTradeWithinFivePerCent) {
  struct Case {
    const char* label;
    double sol;
    const char* signature_of_older;  // the older trade's stored signature
    const char* matched;
    const char* untouched;
  };
  const Case cases[] = {
      {"first in order within 5 %", 0.1049, "'Other'", "newer", "older"},
      {"6 % away: the newest", 0.094, "'Other'", "newer", "older"},
      {"its own signature", 0.1049, "'BuySig1'", "older", "newer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases reuse the same ids, so the rows of the previous case have to go first.
    database::testing::raw_connection(path_).exec("DELETE FROM trades");
    real_trade("newer", 0.100, 2000);
    real_trade("older", 0.104, 1000, {{"signature", c.signature_of_older}});
    // The latest open date and the exact amount would make this trade the winner in the first case
    // if its mode were not looked at.
    real_trade("newest-simulated", 0.1049, 3000, {{"mode", "'simulation'"}});
    quorvel::testing::LogCapture log;
    ASSERT_TRUE(buy(message("buy", c.sol, 1'000'000)).ok());
    EXPECT_EQ(column(c.matched, "amount_sol = " + std::to_string(c.sol) + " AND signature = 'BuySig1'"), "1");
    // No price is passed to real_trade here, so 0.01 is what the inserted row started with and
    // shows that the detector left it alone.
    EXPECT_EQ(column(c.untouched, "buy_price"), "0.01");
    EXPECT_EQ(column("newest-simulated", "buy_price"), "0.01");
    EXPECT_EQ(log.contains("No exact match by amount - using most recent trade"), c.sol == 0.094);
  }
}

TEST_F(OwnTxDetectorTest, WithoutAKeyTheMessageStandsForTheChain) {
  real_trade("real-1", 0.1, 1000);
  quorvel::testing::LogCapture log;
  // No tokens in the message: its price is taken.
  ASSERT_TRUE(buy(message("buy", 0.1, 0, 2.5e-7)).ok());
  // With zero tokens there is nothing to divide the 0.1 SOL by, so the message's own price field
  // is stored.
  EXPECT_EQ(column("real-1", "buy_price"), "2.5e-07");
  EXPECT_TRUE(log.contains("❌ [OWN-TX-DETECTOR] HELIUS_API_KEY not set - cannot get real price!"));

  ASSERT_TRUE(sell(message("sell", 0.12, 1'000'000)).ok());
  EXPECT_EQ(column("real-1", "status"), "'closed'");
  // 0.12 SOL received for 1,000,000 tokens gives the price 1.2e-07. The profit is 0.0012 SOL less
  // than the plain difference of 0.02, and 0.0188 on 0.1 invested is 18.8 %. Rounding in SQL hides
  // floating-point residue.
  EXPECT_EQ(column("real-1", "round(pnl, 6) || '/' || round(change_pct, 6) || '/' || sell_price"),
            "'0.0188/18.8/1.2e-07'");
  EXPECT_TRUE(log.contains("❌ [OWN-TX-DETECTOR] HELIUS_API_KEY not set - cannot get real sell price!"));
  EXPECT_THAT(rpc_.calls(), IsEmpty());
}

// Both rows match the amount exactly and are ruled out by mode or status alone. The two directions
// answer differently: a buy without a candidate only warns and succeeds, a sell without one fails.
TEST_F(OwnTxDetectorTest, OnlyOpenRealTradesAreCandidates) {
  real_trade("sim-1", 0.1, 1000, {{"mode", "'simulation'"}});
  real_trade("real-closed", 0.1, 2000, {{"status", "'closed'"}});
  const std::vector<std::string> before = rows();
  quorvel::testing::LogCapture log;
  EXPECT_TRUE(buy(message("buy", 0.1, 1e6)).ok());
  EXPECT_TRUE(log.contains("⚠️ [OWN-TX-DETECTOR] No pending trade found for mint " + mint_));
  const runtime::Status sold = sell(message("sell", 0.1, 1e6));
  ASSERT_FALSE(sold.ok());
  EXPECT_EQ(sold.error(), "No open trade found for SELL of mint " + mint_);
  EXPECT_EQ(rows(), before);
}

TEST_F(OwnTxDetectorTest, APartialSaleIsLeftToTheSellEngine) {
  real_trade("real-1", 0.1, 1000);
  const std::vector<std::string> before = rows();
  quorvel::testing::LogCapture log;
  // Half of the 1,000,000 tokens is a partial sale and leaves the row as it was. The 990,000 below
  // are 99 % of the holding and already count as a full sale, so a small remainder does not keep
  // the trade open.
  ASSERT_TRUE(sell(message("sell", 0.05, 500'000)).ok());
  EXPECT_EQ(rows(), before);
  EXPECT_TRUE(log.contains("Partial sell of trade real-1"));
  ASSERT_TRUE(sell(message("sell", 0.1, 990'000)).ok());
  EXPECT_EQ(column("real-1", "status"), "'closed'");
}

TEST_F(OwnTxDetectorTest, WithAKeyTheChainMeasuresBuyAndSell) {
  real_trade("real-1", 0.1, 1000);
  const std::vector<std::string> before = rows();
  quorvel::testing::LogCapture log;
  ::testing::internal::CaptureStdout();
  chain_buy_recorded();
  // The summary goes to standard output and not to the log, so it is captured separately. The
  // capture ends here even if an assertion inside the helper failed.
  const std::vector<std::string> summary = swap::test::lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(rows(), before);  // the chain figures went to the cache and the position
  EXPECT_EQ(positions().count("real-1"), 1u);
  EXPECT_THAT(summary, ::testing::Contains("✅ [OWN-TX-DETECTOR] Token: SYM (" + mint_.substr(0, 8) + ")"));
  EXPECT_TRUE(log.contains("🚀 [OWN-TX-DETECTOR] Trade updated with REAL blockchain data! P&L will now be ACCURATE"));

  // The sale's transaction must replace the buy's before the sell asks for it. 0.09 SOL back on
  // 0.1 SOL spent is the -10.00 % in the log, and closing the trade also removes its position.
  answer_transaction(chain_sell());
  ASSERT_TRUE(sell(message("sell", 0.09, 1'000'000)).ok());
  EXPECT_EQ(column("real-1", "status || '/' || close_reason"), "'closed/Real transaction monitoring'");
  EXPECT_TRUE(log.contains("   ❌ LOSS: -10.00%"));
  EXPECT_THAT(positions(), IsEmpty());
}

TEST_F(OwnTxDetectorTest, WhenTheChainCannotTellTheMessageStandsIn) {
  ASSERT_TRUE(config::EnvStore::set(kHeliusApiKeyName, "K").ok());
  real_trade("real-1", 0.1, 1000);
  // A sell after a restart: no position, nothing fetched.
  quorvel::testing::LogCapture log;
  // The key is set, but no buy was detected in this test, so no position exists. The lookup fails
  // before a request is made, and the message's figures close the trade.
  ASSERT_TRUE(sell(message("sell", 0.12, 1'000'000)).ok());
  EXPECT_TRUE(log.contains("Failed to fetch real sell data from Helius: Position not found: real-1"));
  EXPECT_EQ(column("real-1", "status"), "'closed'");
  EXPECT_THAT(rpc_.calls(), IsEmpty());

  // A buy never confirmed: after the second attempt the message is written.
  real_trade("real-2", 0.2, 2000);
  rpc_.answer("getTransaction", RpcAnswer::result(nullptr));
  // The detection sleeps between its attempts on a clock that only this test moves, so it is
  // spawned; blocking on it here would never return.
  auto detection = runtime::spawn(detect_own_buy_transaction(wallet_, message("buy", 0.2, 1000), *pool_));
  // The clock may move only once the detection is asleep; an earlier advance could pass before the
  // sleep began and leave it waiting.
  ASSERT_TRUE(wait_for_own_sleeper());
  clock_.advance(10s);
  ASSERT_TRUE(runtime::block_on(detection.join()).value().ok());
  // 0.2 SOL for 1,000 tokens, both from the message, gives 0.0002.
  EXPECT_EQ(column("real-2", "buy_price || '/' || signature"), "'0.0002/BuySig1'");
}

// A transaction that landed with an error differs from one that cannot be found: the message does
// not stand in for it, the buy fails, and neither a row nor a position is written.
TEST_F(OwnTxDetectorTest, AFailedSwapWritesNothing) {
  ASSERT_TRUE(config::EnvStore::set(kHeliusApiKeyName, "K").ok());
  real_trade("real-1", 0.1, 1000);
  const std::vector<std::string> before = rows();
  ChainTx failed;
  failed.keys = {wallet_};
  failed.err = {{"InstructionError", {0, "Custom"}}};
  answer_transaction(failed);
  EXPECT_FALSE(buy(message("buy", 0.1, 1e6)).ok());
  EXPECT_EQ(rows(), before);
  EXPECT_THAT(positions(), IsEmpty());
}

}  // namespace
}  // namespace quorvel::trading::own_tx_detector
