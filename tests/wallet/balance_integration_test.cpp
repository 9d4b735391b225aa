/*
 * Drives the two balance hooks, for a created and a closed trade, and judges them by what they
 * leave behind: events on a recording emitter and lines in the captured log. The hooks take no
 * pool or manager as an argument, so the fixture publishes both globally and takes them down after
 * each test. A test that wants recalculation calls register_manager first; one that leaves it out
 * sees the hooks do nothing.
 */
#include "wallet/balance_integration.hpp"

#include <gmock/gmock.h>

#include "balance_fixture.hpp"
#include "database/pool/global_pool.hpp"
#include "events/events_sources.hpp"
#include "support/operation_channels.hpp"
#include "support/recording_emitter.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::wallet {
namespace {

using testing::run;

// The pool and a connected manager published as start-up publishes them.
class BalanceHookTest : public testing::BalanceTest {
 protected:
  // The base SetUp has to run first, since pool_ is dereferenced here.
  void SetUp() override {
    BalanceTest::SetUp();
    database::set_database_pool(*pool_);
  }
  // Both registrations are global and outlive the fixture object, so one left behind would reach
  // the next test. They go in the reverse order of their publication, before the base is torn
  // down.
  void TearDown() override {
    clear_realtime_balance_manager();
    database::clear_database_pool();
    BalanceTest::TearDown();
  }
  // The emitter is attached before the manager is published, so a hook that finds the manager also
  // finds somewhere to send. A failed ASSERT leaves this helper only: the test goes on without a
  // registered manager.
  void register_manager(BalanceContext context) {
    const auto manager = RealtimeBalanceManager::create(std::move(context));
    ASSERT_TRUE(manager->set_app_handle(events_).ok());
    register_realtime_balance_manager(manager);
  }
  // Keeps the order of sending, so back() is the newest payload of that event.
  std::vector<nlohmann::json> payloads(const std::string& event) const {
    std::vector<nlohmann::json> out;
    for (const auto& sent : events_->sent()) {
      if (sent.event == event) out.push_back(sent.value);
    }
    return out;
  }
  std::size_t hook_lines() const { return log_.count("core::balance_integration]"); }

  std::shared_ptr<::quorvel::testing::RecordingEmitter> events_ = std::make_shared<::quorvel::testing::RecordingEmitter>();
};

TEST_F(BalanceHookTest, AClosedTradeRecalculatesWithItsGrossResult) {
  register_manager(context());
  // The P&L is gross: 0.5 SOL at 0.000010 buys 50,000 tokens, which bring 0.6 at 0.000012, so 0.1
  // or 20 %. The mode "Real" with a capital is logged as SIM, because just the exact text "real"
  // counts as real.
  struct Case {
    const char* mode;
    const char* id;
    double buy;
    double exit;
    double pnl;
    const char* line;
  } cases[] = {
      {"simulation", "t-win", 0.000010, 0.000012, 0.1, "💰 [BALANCE-HOOK-SIM] Trade closed: t-win (0.100000000 SOL P&L, 20.00%)"},
      {"real", "t-loss", 0.000010, 0.000008, -0.1, "💰 [BALANCE-HOOK-REAL] Trade closed: t-loss (-0.100000000 SOL P&L, -20.00%)"},
      {"Real", "t-cap", 0.000010, 0.000011, 0.05, "💰 [BALANCE-HOOK-SIM] Trade closed: t-cap (0.050000000 SOL P&L, 10.00%)"},
      // No figure can come of a buy price of 0: no change, and a warning.
      {"simulation", "t-zero", 0.0, 0.000012, 0.0, "💰 [BALANCE-HOOK-SIM] Trade closed: t-zero (0.000000000 SOL P&L, 0.00%)"},
  };
  for (const Case& c : cases) {
    set_mode(c.mode);
    run(on_trade_closed_balance_hook(c.id, c.buy, c.exit, 0.5));
    // One emitter serves the whole loop and keeps the earlier cases' events, hence the look at the
    // last one.
    const auto closed = payloads("balance-trade-closed");
    ASSERT_FALSE(closed.empty()) << c.id;
    EXPECT_EQ(closed.back().at("trade_id"), c.id);
    EXPECT_NEAR(closed.back().at("realized_pnl_sol").get<double>(), c.pnl, 1e-12) << c.id;
    EXPECT_TRUE(log_.contains(c.line)) << c.line;
  }
  EXPECT_TRUE(log_.contains("⚠️ [BALANCE-HOOK] Trade t-zero has no usable buy price (0) - P&L counted as 0"));
}

TEST_F(BalanceHookTest, ACreatedTradeRecalculatesAsOpened) {
  register_manager(context());
  run(on_trade_created_balance_hook("t-new", 0.25));
  const auto opened = payloads("balance-trade-opened");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].at("trade_id"), "t-new");
  EXPECT_TRUE(log_.contains("💰 [BALANCE-HOOK-SIM] Trade created: t-new (0.250000000 SOL)"));
}

TEST_F(BalanceHookTest, AFailedRecalculationIsLoggedAndSwallowed) {
  // The second sender is closed, so the recalculation already fails on reading the initial balance
  // and has nothing to send.
  database::testing::HeldOperations writes;
  register_manager(
      {std::make_shared<const database::DatabasePool>(writes.sender(), database::testing::closed_sender()), service_});
  run(on_trade_created_balance_hook("t-a", 1.0));
  run(on_trade_closed_balance_hook("t-b", 1.0, 2.0, 1.0));
  EXPECT_TRUE(log_.contains("❌ [BALANCE-HOOK] Failed to update balance after trade creation t-a: Failed to get "
                            "initial balance: "));
  EXPECT_TRUE(log_.contains("❌ [BALANCE-HOOK] Failed to update balance after trade closure t-b: Failed to get "
                            "initial balance: "));
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(BalanceHookTest, WithoutAManagerNothingHappens) {
  run(on_trade_created_balance_hook("t-a", 1.0));
  run(on_trade_closed_balance_hook("t-b", 1.0, 2.0, 1.0));
  // With the pool gone too, the hook must still return quietly. The counts below cover all three
  // calls.
  database::clear_database_pool();
  run(on_trade_closed_balance_hook("t-c", 1.0, 2.0, 1.0));
  EXPECT_EQ(hook_lines(), 0u);
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(BalanceHookTest, TheRegisteredManagerServesTheTradesUpdate) {
  // Registering the manager also installs it as the balance source of the events side, and
  // clearing it removes both; the null checks before and after show that pairing.
  EXPECT_EQ(events::get_event_balance_source(), nullptr);
  register_manager(context());
  EXPECT_TRUE(log_.contains("💰 [STATE] Realtime balance manager registered globally"));
  const auto source = events::get_event_balance_source();
  ASSERT_NE(source, nullptr);
  const runtime::Result<records::BalanceSnapshot> s = run(source->recalculate_manual_update());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->update_reason, "Manual update");
  clear_realtime_balance_manager();
  EXPECT_EQ(get_realtime_balance_manager(), nullptr);
  EXPECT_EQ(events::get_event_balance_source(), nullptr);
}

}  // namespace
}  // namespace quorvel::wallet
