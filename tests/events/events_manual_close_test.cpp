/*
 * Runs the two emitters that a close command calls and compares the recorded events with exact
 * names and texts. One announces the status change and goes on to the analytics events; the other
 * announces the closure and goes on to the trade counts and the balance. Refused events are
 * recorded by name too, so a name list shows how far a chain got. A refusal of the leading event
 * ends its chain with an error before the pool is read.
 */
#include "events/events_manual_close.hpp"

#include "events_fixture.hpp"
#include "events_trade_samples.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::testing {
namespace {

using ::testing::ElementsAre;

class ManualCloseEvents : public EventsTest {
 protected:
  void SetUp() override {
    // One open trade and a closed count of 4 give the closure's statistics event its numbers: open
    // 1, closed 4, total 1 + 4 = 5.
    pool_->open_trades = std::vector<records::TradeRecord>{open_trade("t2", "open")};
    pool_->closed_count = std::int64_t{4};
  }
};

TEST_F(ManualCloseEvents, EveryEventInItsOrder) {
  // The two calls of a close command, in its order.
  before_ = runtime::synced_now_ms();
  // Driven by block_on with before_ and after_ set by hand, so that one time span covers the
  // events of both calls.
  EXPECT_TRUE(runtime::block_on(
                  events::emit_trade_state_changed(sink_, "sim-9", "MintAbc", "open", "closed", std::nullopt))
                  .ok());
  EXPECT_TRUE(runtime::block_on(events::emit_trade_closure_update(sink_)).ok());
  after_ = runtime::synced_now_ms();
  EXPECT_THAT(events_.names(), ElementsAre("trade_state_changed", "analytics-update", "trades-pnl-update",
                                           "trade-closure-update", "trades-stats-update", "realtime-balance-update"));
  EXPECT_EQ(masked_text_of("trade_state_changed"),
            R"({"mint":"MintAbc","new_status":"closed","old_status":"open","pnl":null,"timestamp":NOW,"trade_id":"sim-9"})");
  EXPECT_EQ(masked_text_of("trade-closure-update"),
            R"({"action":"reset_closed_pagination","event_type":"trade_closed","timestamp":NOW})");
  EXPECT_EQ(masked_text_of("trades-stats-update"),
            R"({"stats":{"closed_count":4,"open_count":1,"total_count":5},"timestamp":NOW})");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ManualCloseEvents, ProfitGivenOrNot) {
  struct Case {
    std::optional<double> pnl;
    nlohmann::json sent;
  };
  // An absent profit becomes null, while a profit of exactly 0.0 must stay a number; testing the
  // value instead of its presence would lose that difference.
  const Case cases[] = {{std::nullopt, nullptr}, {-0.25, -0.25}, {0.0, 0.0}};
  for (const auto& c : cases) {
    RecordedEvents recorded;
    EXPECT_TRUE(runtime::block_on(events::emit_trade_state_changed(recorded.sink(), "t", "m", "open", "closed", c.pnl)).ok());
    EXPECT_EQ(recorded.value_of("trade_state_changed")["pnl"], c.sent);
  }
}

TEST_F(ManualCloseEvents, ARefusedStateChangeSendsNoAnalytics) {
  events_.refuse("trade_state_changed");
  const runtime::Status changed =
      run(events::emit_trade_state_changed(sink_, "sim-9", "MintAbc", "open", "closed", std::nullopt));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), "Failed to emit trade state change: window is gone");
  EXPECT_THAT(events_.names(), ElementsAre("trade_state_changed"));
  // No pool read at all shows that the analytics step was not entered, rather than entered and
  // left without an event.
  EXPECT_TRUE(pool_->reads().empty());
}

TEST_F(ManualCloseEvents, WithoutAPoolOnlyTheStateChange) {
  events::set_event_pool(nullptr);
  const runtime::Status changed =
      run(events::emit_trade_state_changed(sink_, "sim-9", "MintAbc", "open", "closed", std::nullopt));
  // A missing pool drops the analytics quietly; the state change itself was sent, so the call
  // still succeeds.
  EXPECT_TRUE(changed.ok());
  EXPECT_THAT(events_.names(), ElementsAre("trade_state_changed"));
}

TEST_F(ManualCloseEvents, ARefusedClosureNoticeSkipsTheTradesUpdate) {
  events_.refuse("trade-closure-update");
  const runtime::Status closure = run(events::emit_trade_closure_update(sink_));
  ASSERT_FALSE(closure.ok());
  EXPECT_EQ(closure.error(), "Failed to emit trade closure update: window is gone");
  EXPECT_THAT(events_.names(), ElementsAre("trade-closure-update"));
  EXPECT_TRUE(pool_->reads().empty());
  EXPECT_EQ(balance_->recalculations, 0);
}

}  // namespace
}  // namespace quorvel::testing
