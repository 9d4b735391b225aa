// The global trading configuration's save as the trading screen sends it:
// the mode switch's rules and events, on a real quorvel.db, a scripted
// balance manager and the fake RPC provider.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "trading_config_fixture.hpp"

namespace quorvel::commands {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::quorvel::testing::event_names;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace testing;

// The count is part of the text, so a test that compares with it has to open exactly two trades.
// The test with one trade matches the start of the sentence instead.
constexpr const char* kOpenTradesRefusal =
    "Cannot switch trading mode while you have 2 open trade(s). Please close all trades and disable trading before "
    "switching modes.";
constexpr const char* kTermsRefusal =
    "Terms of Service not accepted. You must accept the TOS before enabling real trading mode.";

class GlobalConfigSaveTest : public TradingConfigCommandsTest {
 protected:
  void SetUp() override {
    TradingConfigCommandsTest::SetUp();
    configure_helius();
    // In lamports: 2.5 SOL, the figure expected as the real starting balance after a switch.
    helius.answer("getBalance", RpcAnswer::result({{"value", 2'500'000'000}}));
  }
  // A manager whose snapshot carries figures the events can be told by.
  ScriptedManager& figures_manager() {
    // Balance 3.5, available 3.0, locked 0.5, and the timestamp 4242, which differs from kNowMs
    // and so shows that the balance event carries the snapshot's own time.
    records::BalanceSnapshot snapshot = snapshot_of(3.5, 3.0, 0.5, 4242);
    snapshot.realized_pnl_sol = 0.75;
    snapshot.total_trades = 4;
    snapshot.winning_trades = 3;
    snapshot.losing_trades = 1;
    snapshot.win_rate = 75.0;
    // Left at simulation on purpose. After a switch the balance event must say real, so its mode
    // cannot come from the snapshot.
    snapshot.trading_mode = "simulation";
    ScriptedManager& manager = script_manager();
    manager.answer_snapshots({snapshot});
    // A plain read and a recalculation give the same figures, so the events look alike whichever
    // of the two the save uses.
    manager.answer_recalculations({snapshot});
    return manager;
  }
  // Reads the scripted manager, so figures_manager() has to run first.
  std::vector<wallet::BalanceUpdate::Kind> update_kinds() const {
    std::vector<wallet::BalanceUpdate::Kind> kinds;
    for (const auto& update : scripted->updates()) kinds.push_back(update.kind);
    return kinds;
  }
};

TEST_F(GlobalConfigSaveTest, RefusedSwitchesStoreNothing) {
  struct Case {
    const char* name;
    // Runs after the loop has removed the trades and locked the wallet, and adds what the case
    // needs on top of that.
    std::function<void()> arrange;
    json config;
    // Matched as a prefix, because the parser's own words follow the general message for a
    // malformed configuration.
    std::string error;
    json event;  // the "mode-switch-blocked" payload, or null for none
  };
  // Shared by the cases that fail on the terms: whatever is wrong with the record, the front end
  // is told the same reason.
  const auto blocked_by_terms = json{{"attempted_mode", "real"},
                                     {"current_mode", "simulation"},
                                     {"message", kTermsRefusal},
                                     {"reason", "tos_not_accepted"}};
  const std::vector<Case> cases = {
      {"an open and a partial trade", [&] { open_trades(2); }, config_in("real"), kOpenTradesRefusal,
       {{"attempted_mode", "real"},
        {"current_mode", "simulation"},
        {"message", kOpenTradesRefusal},
        {"open_trades_count", 2},
        {"reason", "open_trades"}}},
      {"no wallet unlocked: no unlock checks the terms later", [] {}, config_in("real"), kTermsRefusal,
       blocked_by_terms},
      {"no terms record", [&] { unlock_key(); }, config_in("real"), kTermsRefusal, blocked_by_terms},
      {"accepted as text", [&] { unlock_key(); record_terms(R"({"accepted":"true"})"); }, config_in("real"),
       kTermsRefusal, blocked_by_terms},
      {"a record that is not JSON", [&] { unlock_key(); record_terms("yes"); }, config_in("real"), kTermsRefusal,
       blocked_by_terms},
      {"another wallet's terms", [&] { accept_terms(); wallet::cache_public_key("OtherWallet1111"); }, config_in("real"),
       kTermsRefusal, blocked_by_terms},
      {"a mode in other letters", [] {}, config_in("Real"),
       "Invalid global config format: trading_mode must be simulation or real", nullptr},
      {"not a configuration", [] {}, json(42), "Invalid global config format: ", nullptr},
      {"a field of the wrong type", [] {}, [] {
         // Starts from a valid configuration and spoils one field, so the refusal can be traced to
         // that field's type.
         json config = config_in("simulation");
         config["trading_enabled"] = "yes";
         return config;
       }(), "Invalid global config format: ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trades and the unlocked wallet are reset for each case, but a terms record is not. The
    // case without a record therefore has to stay ahead of those that write one.
    sql("DELETE FROM trades");
    wallet::lock_wallet_keys();
    c.arrange();
    // The emitter collects events over the whole test, so a case is judged by what it adds.
    const std::size_t sent_before = events->sent().size();
    const json answer = save(c.config);
    ASSERT_TRUE(answer.contains("err")) << answer.dump();
    EXPECT_THAT(answer["err"].get<std::string>(), StartsWith(c.error));
    EXPECT_EQ(stored_mode(), "'simulation'");
    // The configuration sent carries 0.25, so the old 0.1 shows that a refused save leaves the
    // other fields alone as well.
    EXPECT_EQ(stored_amount(), "0.1");
    // The values come back as SQL literals: the inner quotes mean that the config table holds
    // text.
    EXPECT_EQ(config_value("initial_balance_real"), "'0.0'");
    const auto sent = events->sent();
    if (c.event.is_null()) {
      EXPECT_EQ(sent.size(), sent_before);
    } else {
      ASSERT_EQ(sent.size(), sent_before + 1);
      EXPECT_EQ(sent.back().event, "mode-switch-blocked");
      EXPECT_EQ(sent.back().value, c.event);
    }
  }
  // The checks come before the chain is asked, so a refused switch costs no request.
  EXPECT_THAT(helius.calls("getBalance"), IsEmpty());
}

TEST_F(GlobalConfigSaveTest, ASwitchToRealTakesTheChainBalanceAndIsToldInOrder) {
  figures_manager();
  unlock_key();
  // Needs the unlocked key before it, since acceptance is tied to a wallet.
  accept_terms();

  EXPECT_EQ(save(config_in("real")), (json{{"ok", nullptr}}));
  EXPECT_EQ(stored_mode(), "'real'");
  EXPECT_EQ(stored_amount(), "0.25");
  // 2500000000 lamports from the fake chain. The simulation's starting balance on the next line
  // has to survive the switch.
  EXPECT_EQ(config_value("initial_balance_real"), "'2.5'");
  EXPECT_EQ(config_value("initial_balance_simulation"), "'10.0'");
  ASSERT_EQ(helius.calls("getBalance").size(), 1u);
  EXPECT_EQ(helius.calls("getBalance")[0].params, json::array({kPublicKey}));
  // Once for the new starting balance, once after the save.
  EXPECT_THAT(update_kinds(),
              ElementsAre(wallet::BalanceUpdate::Kind::ManualRefresh, wallet::BalanceUpdate::Kind::ManualRefresh));

  const auto sent = events->sent();
  // The front end hears of the new mode first, then gets the balance under that mode, then the
  // saved configuration.
  EXPECT_THAT(event_names(sent), ElementsAre("trading-mode-changed", "balance-updated", "config-updated"));
  EXPECT_EQ(sent[0].value, (json{{"action", "mode_changed"}, {"new_mode", "real"}, {"old_mode", "simulation"},
                                 {"timestamp", kNowMs}}));
  EXPECT_EQ(sent[1].value, (json{{"available_sol", 3.0}, {"balance_sol", 3.5}, {"locked_sol", 0.5},
                                 {"losing_trades", 1}, {"mode", "real"}, {"open_trades", 0}, {"realized_pnl", 0.75},
                                 {"timestamp", 4242}, {"total_trades", 4}, {"unrealized_pnl", 0.0},
                                 {"win_rate", 75.0}, {"winning_trades", 3}}));
  EXPECT_EQ(sent[2].value, (json{{"buy_amount_sol", 0.25}, {"timestamp", kNowMs}, {"trading_enabled", true},
                                 {"trading_mode", "real"}}));
  EXPECT_TRUE(log.contains("✅ [MODE-SWITCH-TO-REAL] TOS acceptance verified for wallet " + std::string(kPublicKey)));
  EXPECT_TRUE(log.contains("✅ [MODE-SWITCH-TO-REAL] Balance initialized from RPC: 2.5 SOL"));
  EXPECT_TRUE(log.contains("✅ [MODE-SWITCH] Configuration verified: mode is 'real'"));
  // Covers the log and the events together, as the unlocked key must appear in neither.
  expect_no_secret(logged_and_sent());
}

TEST_F(GlobalConfigSaveTest, ASwitchToRealKeepsAStartingBalanceAboveZeroAndSurvivesAChainThatFails) {
  unlock_key();
  accept_terms();
  // Any balance above zero counts as set, so the switch must neither ask the chain nor overwrite
  // the 3.
  sql("UPDATE config SET value = '3' WHERE key = 'initial_balance_real'");
  EXPECT_EQ(save(config_in("real")), (json{{"ok", nullptr}}));
  EXPECT_THAT(helius.calls("getBalance"), IsEmpty());
  EXPECT_EQ(config_value("initial_balance_real"), "'3'");
  EXPECT_TRUE(log.contains("✅ [MODE-SWITCH-TO-REAL] Balance already set: 3 SOL"));

  // Back, then real again with no balance stored and a chain that errs.
  EXPECT_EQ(save(config_in("simulation")), (json{{"ok", nullptr}}));
  sql("UPDATE config SET value = '0.0' WHERE key = 'initial_balance_real'");
  helius.answer("getBalance", RpcAnswer::error({{"code", -32000}, {"message", "node is behind"}}));
  // A chain that cannot be read does not stop the switch. The starting balance stays at 0.0, the
  // value that makes a later switch ask again.
  EXPECT_EQ(save(config_in("real")), (json{{"ok", nullptr}}));
  EXPECT_EQ(stored_mode(), "'real'");
  EXPECT_EQ(config_value("initial_balance_real"), "'0.0'");
  EXPECT_TRUE(log.contains("⚠️ [MODE-SWITCH-TO-REAL] Failed to fetch RPC balance: All RPC endpoints failed."));
}

TEST_F(GlobalConfigSaveTest, KeepingTheModeRunsNoChecks) {
  figures_manager();
  // Two open trades would block a switch, so the accepted save shows that an unchanged mode skips
  // that check.
  open_trades(2);
  json config = config_in("simulation");
  config["trading_enabled"] = false;
  EXPECT_EQ(save(config), (json{{"ok", nullptr}}));
  EXPECT_EQ(stored("SELECT trading_enabled FROM global_trading_config WHERE id = 1"), "0");
  EXPECT_EQ(stored_amount(), "0.25");
  // No trading-mode-changed event, but the balance and the configuration are still announced.
  EXPECT_THAT(event_names(events->sent()), ElementsAre("balance-updated", "config-updated"));
  EXPECT_FALSE(log.contains("MODE-SWITCH"));
  EXPECT_TRUE(log.contains("🔧 [CONFIG-SAVE] trading_enabled=false, trading_mode=simulation, buy_amount_sol=0.25"));

  // Without a manager the balance event is left out.
  scripted.reset();
  EXPECT_EQ(save(config), (json{{"ok", nullptr}}));
  EXPECT_EQ(event_names(events->sent()).back(), "config-updated");
  // The one balance event left is that of the first save.
  EXPECT_EQ(::quorvel::testing::count_of(events->sent(), "balance-updated"), 1u);
}

TEST_F(GlobalConfigSaveTest, WithoutAStoredConfigurationTheOldModeIsSimulation) {
  sql("DELETE FROM global_trading_config");
  // With no row to compare with, the old mode counts as simulation, so this save is no switch and
  // sends no mode event.
  EXPECT_EQ(save(config_in("simulation")), (json{{"ok", nullptr}}));
  EXPECT_EQ(stored_mode(), "'simulation'");
  EXPECT_THAT(event_names(events->sent()), ElementsAre("config-updated"));

  // The save above wrote the row again, so it is removed once more before the switch.
  sql("DELETE FROM global_trading_config");
  unlock_key();
  accept_terms();
  EXPECT_EQ(save(config_in("real")), (json{{"ok", nullptr}}));
  // Index 0 holds the config-updated event of the first save. This is the first event of the
  // second.
  EXPECT_EQ(events->sent().at(1).event, "trading-mode-changed");
  EXPECT_EQ(events->sent().at(1).value["old_mode"], "simulation");
}

TEST_F(GlobalConfigSaveTest, RealToSimulationChecksOpenTradesOnly) {
  set_mode("real");
  // The wallet stays locked and no terms are recorded, so the accepted save further down shows
  // that leaving real asks for neither.
  open_trades(1);
  const json refused = save(config_in("simulation"));
  EXPECT_THAT(refused.value("err", ""), StartsWith("Cannot switch trading mode while you have 1 open trade(s)."));
  EXPECT_EQ(events->sent().back().value["current_mode"], "real");
  EXPECT_EQ(stored_mode(), "'real'");

  sql("DELETE FROM trades");
  EXPECT_EQ(save(config_in("simulation")), (json{{"ok", nullptr}}));
  EXPECT_EQ(stored_mode(), "'simulation'");
  EXPECT_EQ(events->sent().back().event, "config-updated");
  // The event before the last one. There is no scripted manager here, so no balance event comes
  // between the change of mode and config-updated.
  const auto changed = events->sent().at(events->sent().size() - 2);
  EXPECT_EQ(changed.value["old_mode"], "real");
  EXPECT_EQ(changed.value["new_mode"], "simulation");
  EXPECT_THAT(helius.calls("getBalance"), IsEmpty());
  EXPECT_FALSE(log.contains("MODE-SWITCH-TO-REAL"));
}

TEST_F(GlobalConfigSaveTest, FailuresBeforeTheSaveAndOfTheEvents) {
  // An emitter that refuses changes no answer.
  events->fail_with("window gone");
  unlock_key();
  accept_terms();
  EXPECT_EQ(save(config_in("real")), (json{{"ok", nullptr}}));
  EXPECT_TRUE(log.contains("⚠️ [MODE-SWITCH] Failed to emit mode change event: window gone"));
  EXPECT_TRUE(log.contains("⚠️ [UPDATE-CONFIG] Failed to emit config-updated event: window gone"));

  // Without the front end the refusal is still answered.
  events::set_event_emitter(nullptr);
  // The first half left the mode at real, so saving simulation below is a switch that these trades
  // block.
  open_trades(2);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(save(config_in("simulation")).value("err", ""), kOpenTradesRefusal);
  // Ends the capture begun above. The message is looked for on standard output, not in the
  // captured log.
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              HasSubstr("❌ [MODE-SWITCH-BLOCKED] No app handle available to emit event"));

  app_access::clear_global_app();
  EXPECT_EQ(save(config_in("simulation")).value("err", ""), "App not initialized");
  // Without an App the save stops before it writes, so the mode of the first half is still stored.
  EXPECT_EQ(stored_mode(), "'real'");
}

}  // namespace
}  // namespace quorvel::commands
