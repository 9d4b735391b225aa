#include "wallet/balance_price_monitor.hpp"

#include <gmock/gmock.h>

#include "balance_fixture.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/recording_emitter.hpp"
#include "wallet/realtime_balance.hpp"

namespace quorvel::wallet {
namespace {

using namespace std::chrono_literals;
using testing::kNowMs;
using testing::run;

TEST(BalancePriceWatch, SendsOnAMoveAboveOnePercentOrAfterSixMinutes) {
  struct Step {
    const char* mint;
    double price;
    std::int64_t at_ms;
    bool sent;
  } steps[] = {
      {"A", 1.000, 0, true},         // first sight
      {"A", 1.009, 5'000, false},    // 0.9 %
      {"A", 1.011, 15'000, true},    // 1.1 %: noted as the new price
      {"A", 1.011, 374'999, false},  // 359,999 ms later
      {"A", 1.011, 375'000, true},   // 360,000 ms later, unchanged
      {"A", 0.990, 380'000, true},   // 2.1 % down
      // Every mint has its own entry; two trades of one mint share one.
      {"B", 1.011, 380'000, true},
      {"B", 1.011, 385'000, false},
  };
  BalancePriceWatch watch;
  for (const Step& s : steps) {
    EXPECT_EQ(watch.should_send(s.mint, s.price, s.at_ms), s.sent) << s.mint << " " << s.price << " @" << s.at_ms;
  }
}

TEST(BalancePriceWatch, TheIdleLineAtMostOnceAMinute) {
  const std::pair<std::int64_t, bool> steps[] = {
      {kNowMs, true}, {kNowMs + 5'000, false}, {kNowMs + 60'000, false}, {kNowMs + 60'001, true},
      {kNowMs + 65'000, false},
  };
  BalancePriceWatch watch;
  for (const auto& [at, due] : steps) EXPECT_EQ(watch.idle_line_due(at), due) << at;
}

// The manager's own monitor and a second one: idle at first, then a price
// change for an open trade of either mode; they end with their manager.
using BalancePriceMonitorTest = testing::BalanceTest;

TEST_F(BalancePriceMonitorTest, WatchesOpenTradesOfEitherModeAndEndsWithItsManager) {
  auto manager = RealtimeBalanceManager::create(context());
  auto events = std::make_shared<::quorvel::testing::RecordingEmitter>();
  ASSERT_TRUE(manager->set_app_handle(events).ok());
  auto second = runtime::spawn(balance_price_monitor_loop(manager));
  ASSERT_TRUE(::quorvel::testing::eventually(
      [&] { return log_.count("💤 [BALANCE-MONITOR] No open trades - price monitoring idle") == 2; }));

  add_trade("real-trade", {{"mode", "'real'"}, {"symbol", "'RTK'"}});
  set_price("Mint1", 0.02);
  clock_.advance(5s);
  const auto sent = events->wait_for(4);
  std::size_t pnl_updates = 0;
  for (const auto& s : sent) pnl_updates += s.event == "balance-pnl-update";
  EXPECT_EQ(pnl_updates, 2u);
  EXPECT_TRUE(log_.contains("🔍 [BALANCE-MONITOR] Found 1 open trades for price monitoring"));
  EXPECT_TRUE(log_.contains("🔍 [BALANCE-MONITOR] Monitoring trade real-trade (RTK) - status: open"));
  // Recalculated for the stored mode, which the trade is not of.
  EXPECT_TRUE(log_.contains("Price update: Mint1 @ 0.02000000"));

  // A pass of one loop holds the manager for a moment, so the other may still
  // find it once: each loop ends at the first tick that finds it gone.
  manager.reset();
  ASSERT_TRUE(::quorvel::testing::eventually([&] {
    clock_.advance(5s);
    return second.is_finished();
  }));
}

}  // namespace
}  // namespace quorvel::wallet
