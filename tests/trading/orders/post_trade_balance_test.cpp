/*
 * Checks the balance refresh that follows a trade: it waits 500 ms, asks the RPC node for the
 * wallet's balance, stores it as initial_balance_real and tells the front end. The tests break one
 * step at a time to show which failures end the refresh and which are passed over. A failed fetch
 * ends it before anything is stored, whereas a failed recalculation or an absent application
 * handle leaves it successful.
 */
#include "trading/orders/post_trade_balance.hpp"

#include <string>

#include <gmock/gmock.h>

#include "commands/real_trading_fixture.hpp"
#include "wallet/realtime_balance.hpp"

namespace quorvel::trading {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

class PostTradeBalanceTest : public commands::test::RealTradingTest {
 protected:
  runtime::Status refresh() { return run(refresh_balance_after_trade(pool_, taker_)); }
};

TEST_F(PostTradeBalanceTest, AsksTheChainHalfASecondAfterTheTrade) {
  // Spawned rather than run to its end, because the test itself has to move the clock while the
  // refresh sleeps.
  auto handle = runtime::spawn(refresh_balance_after_trade(pool_, taker_));
  ASSERT_TRUE(clock_.wait_for_sleepers(kIdleSleepers + 1));
  clock_.advance(499ms);
  // One sleeper above the idle ones is the refresh, still short of its 500 ms after 499.
  ASSERT_TRUE(clock_.wait_for_sleepers(kIdleSleepers + 1)) << "still waiting";
  EXPECT_THAT(rpc_.calls(), IsEmpty());
  clock_.advance(1ms);
  const runtime::Result<runtime::Status> done = runtime::block_on(handle.join());
  ASSERT_TRUE(done.ok() && done->ok());
  EXPECT_EQ(rpc_.calls("getBalance").size(), 1u);
}

TEST_F(PostTradeBalanceTest, StoresTheRealBalanceAndTellsTheFrontEnd) {
  const runtime::Status refreshed = refresh();
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(stored_config("initial_balance_real"), "1.5");
  EXPECT_THAT(refresh_events(), ElementsAre("null"));
  EXPECT_TRUE(log_.contains("📊 [BALANCE-UPDATE-POST-TRADE] RPC balance fetched: 1.500000000 SOL"));
  EXPECT_TRUE(log_.contains("✅ [BALANCE-UPDATE-POST-TRADE] Balance updated: 1.500000000 SOL"));
  EXPECT_FALSE(log_.contains("Balance snapshot recalculated")) << "no manager, no snapshot";
  EXPECT_TRUE(log_.contains("✅ [BALANCE-UPDATE-POST-TRADE] Emitted balance-should-refresh event to frontend"));
}

TEST_F(PostTradeBalanceTest, AFailedFetchStoresAndTellsNothing) {
  // Empty settings leave no RPC endpoint, so the fetch fails before any balance is known.
  write_settings("");
  const runtime::Status refreshed = refresh();
  ASSERT_FALSE(refreshed.ok());
  EXPECT_EQ(refreshed.error(),
            "Failed to fetch RPC balance: No RPC endpoints configured. Please add Helius or QuickNode RPC URL in "
            "settings.");
  EXPECT_EQ(stored_config("initial_balance_real"), "0.0") << "as seeded";
  EXPECT_THAT(refresh_events(), IsEmpty());
}

TEST_F(PostTradeBalanceTest, AFailedRecalculationStillLogsAndEmits) {
  // Only the sending half is kept; with the receiving half destroyed, a request to the manager has
  // nobody to answer it.
  auto channel = wallet::RealtimeBalanceManager::Channel::make();
  { const auto gone = std::move(channel.second); }  // the manager's task is gone
  wallet::register_realtime_balance_manager(
      std::make_shared<wallet::RealtimeBalanceManager>(wallet::BalanceContext{}, std::move(channel.first)));
  const runtime::Status refreshed = refresh();
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_TRUE(log_.contains("✅ [BALANCE-UPDATE-POST-TRADE] Balance snapshot recalculated"));
  EXPECT_THAT(refresh_events(), ElementsAre("null"));
}

TEST_F(PostTradeBalanceTest, WithoutAnApplicationHandleTheBalanceIsStillStored) {
  // The event needs the handle, the stored balance does not.
  app_access::APP_HANDLE.reset();
  const runtime::Status refreshed = refresh();
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(stored_config("initial_balance_real"), "1.5");
  EXPECT_FALSE(log_.contains("Emitted balance-should-refresh"));
}

}  // namespace
}  // namespace quorvel::trading
