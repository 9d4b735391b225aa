// The balance commands as a page calls them, on a real quorvel.db with its
// balance service, the real balance manager or a scripted one, and the fake
// RPC provider.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "balance_fixture.hpp"
#include "support/command_call.hpp"
#include "support/text_lines.hpp"
#include "wallet/balance_for_mode.hpp"
#include "wallet/sol_usd_price.hpp"
#include "wallet/stored_balances.hpp"

namespace quorvel::commands {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testing;

using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// Adds the capture of standard output to the shared fixture, for commands whose progress lines are
// printed and so have to be read from there.
class BalanceCommandsTableTest : public BalanceCommandsTest {
 protected:
  // The call, and the lines it printed.
  std::pair<json, std::vector<std::string>> printed_call(const std::string& command, json args = json::object()) {
    ::testing::internal::CaptureStdout();
    // Kept in a variable so that the command has finished before the capture is closed and read.
    json answer = call(command, std::move(args));
    return {std::move(answer), ::quorvel::testing::lines_of(::testing::internal::GetCapturedStdout())};
  }
};

// ---- get_complete_state

TEST_F(BalanceCommandsTableTest, CompleteStateBeforeStartUpIsTheSimulationDefault) {
  // The fixture starts with a pool; taking it away gives the state before start-up.
  database::clear_database_pool();
  // Compared as text, since parsed JSON would hide the order of the fields. The fixed timestamp
  // relies on the fixture's clock standing still.
  EXPECT_EQ(::quorvel::testing::answer_text(dispatcher, "get_complete_state"),
            R"({"mode":"simulation","balanceSol":10.0,"availableSol":10.0,"lockedSol":0.0,"unrealizedPnl":0.0,)"
            R"("realizedPnl":0.0,"totalTrades":0,"openTrades":0,"winningTrades":0,"losingTrades":0,"winRate":0.0,)"
            R"("walletUnlocked":false,"hasTradingAccess":true,"needsUnlock":false,"timestamp":1767225600000})");
  EXPECT_TRUE(log.contains("⚠️ [UNIFIED-STATE] No DB pool, defaulting to simulation"));
}

TEST_F(BalanceCommandsTableTest, CompleteStateByModeWalletAndManager) {
  struct Case {
    const char* name;
    const char* mode;
    bool unlocked;
    // Run only when its case comes up, because installing a manager up front would change the
    // cases that expect none.
    std::function<void()> manager;
    json expected;  // the whole answer, or the fields checked
  };
  // The odd win rate shows that it is passed on unrounded, and 1234 shows that the answer carries
  // the snapshot's time and not the clock's. The lambdas below refer to this object, so it has to
  // outlive the loop.
  records::BalanceSnapshot figures = snapshot_of(3.5, 3.0, 0.5, 1234);
  figures.win_rate = 66.666;
  figures.total_trades = 3;
  // A failed snapshot is an error in real mode but falls back to the default 10 SOL in simulation,
  // which reports walletUnlocked as false even with the key unlocked. Under "REAL" the unlocked
  // key does not help: the answer is still the locked error, whereas the exact "real" gets as far
  // as the manager.
  const std::vector<Case> cases = {
      {"real, locked", "real", false, [] {}, err("Wallet not unlocked - please unlock wallet to view real balance")},
      {"REAL counts as real, locked", "REAL", true, [] {},
       err("Wallet not unlocked - please unlock wallet to view real balance")},
      {"real without a manager", "real", true, [] {}, err("Failed to get real balance snapshot")},
      {"real, the snapshot fails", "real", true,
       [&] { script_manager().answer_snapshots({ScriptedManager::Answer::failure("boom")}); },
       err("Failed to get real balance snapshot")},
      {"real from the snapshot", "real", true, [&] { script_manager().answer_snapshots({figures}); },
       ok({{"mode", "real"}, {"balanceSol", 3.5}, {"availableSol", 3.0}, {"lockedSol", 0.5},
           {"unrealizedPnl", 0.0}, {"realizedPnl", 0.0}, {"totalTrades", 3}, {"openTrades", 0},
           {"winningTrades", 0}, {"losingTrades", 0}, {"winRate", 66.666}, {"walletUnlocked", true},
           {"hasTradingAccess", true}, {"needsUnlock", false}, {"timestamp", 1234}})},
      {"simulation, the snapshot fails", "simulation", true,
       [&] { script_manager().answer_snapshots({ScriptedManager::Answer::failure("boom")}); },
       ok({{"mode", "simulation"}, {"balanceSol", 10.0}, {"availableSol", 10.0}, {"lockedSol", 0.0},
           {"unrealizedPnl", 0.0}, {"realizedPnl", 0.0}, {"totalTrades", 0}, {"openTrades", 0},
           {"winningTrades", 0}, {"losingTrades", 0}, {"winRate", 0.0}, {"walletUnlocked", false},
           {"hasTradingAccess", true}, {"needsUnlock", false}, {"timestamp", kNowMs}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_mode(c.mode);
    // Locked first in every round, so a key unlocked by an earlier case cannot leak into this one.
    wallet::lock_wallet_keys();
    if (c.unlocked) unlock_key();
    c.manager();
    EXPECT_EQ(call("get_complete_state"), c.expected);
    // Drops the scripted manager, so the next case starts without one unless it installs its own.
    scripted.reset();
  }
}

TEST_F(BalanceCommandsTableTest, CompleteStateOfTheRunningManager) {
  // No mode is set here, so the fixture's simulation mode applies.
  start_manager();
  const json state = call("get_complete_state");
  ASSERT_TRUE(state.contains("ok")) << state.dump();
  EXPECT_EQ(state["ok"]["mode"], "simulation");
  EXPECT_EQ(state["ok"]["balanceSol"], 10.0);
  EXPECT_TRUE(log.contains("✅ [UNIFIED-STATE] Balance: 10.000000000 SOL"));
}

// ---- get_balance's body

TEST_F(BalanceCommandsTableTest, BalanceOfTheCurrentMode) {
  publish_app();
  configure_helius();
  // The provider answers in lamports: 2,500,000,000 divided by 1,000,000,000 is the 2.5 SOL
  // expected below.
  helius.answer("getBalance", RpcAnswer::result({{"value", 2'500'000'000}}));
  const auto balance = [] { return runtime::block_on(wallet::get_balance_for_current_mode()); };

  // The capital letter matters: this is not the exact "simulation", so the reading goes the way of
  // real mode and asks for an unlocked wallet.
  set_mode("Simulation");
  const runtime::Result<json> locked = balance();
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(), "Wallet not unlocked - please unlock wallet to view real balance");

  set_mode("real");
  unlock_key();
  // With no manager installed the balance comes from the chain, all of it available, and the trade
  // figures are zero.
  const runtime::Result<json> fallback = balance();
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  EXPECT_EQ(*fallback, (json{{"success", true}, {"mode", "real"}, {"balance_sol", 2.5}, {"available_sol", 2.5},
                             {"locked_sol", 0.0}, {"unrealized_pnl", 0.0}, {"realized_pnl", 0.0},
                             {"total_trades", 0}, {"open_trades", 0}, {"winning_trades", 0}, {"losing_trades", 0},
                             {"win_rate", 0.0}, {"timestamp", kNowMs}, {"source", "rpc_fallback"}}));

  // Only the first of the two snapshots comes: its locked figure stays.
  script_manager().answer_snapshots({snapshot_of(9.0, 6.0, 3.0, 5), ScriptedManager::Answer::failure("gone")});
  const runtime::Result<json> over_locked = balance();
  ASSERT_TRUE(over_locked.ok()) << over_locked.error();
  // The chain says 2.5 and the snapshot had 3.0 locked. The difference would be -0.5, and the
  // answer stops at 0.0.
  EXPECT_EQ((*over_locked)["available_sol"], 0.0);
  EXPECT_EQ((*over_locked)["locked_sol"], 3.0);
  EXPECT_EQ((*over_locked)["source"], "rpc_fallback");

  // A script with one entry keeps answering with it, so this time both reads succeed and the chain
  // is not needed.
  scripted->answer_snapshots({snapshot_of(9.0, 6.0, 3.0, 5)});
  const runtime::Result<json> from_snapshot = balance();
  ASSERT_TRUE(from_snapshot.ok()) << from_snapshot.error();
  EXPECT_EQ((*from_snapshot)["source"], "snapshot");
  EXPECT_EQ((*from_snapshot)["timestamp"], 5);
  // The two calls belong to the two fallback answers; the locked reading and the one from the
  // snapshot made none.
  EXPECT_EQ(helius.calls("getBalance").size(), 2u);

  // Now neither source is left, so the provider's error comes through, after a prefix.
  scripted.reset();
  helius.answer("getBalance", RpcAnswer::dropped());
  const runtime::Result<json> unreachable = balance();
  ASSERT_FALSE(unreachable.ok());
  EXPECT_THAT(unreachable.error(), StartsWith("Failed to fetch balance from RPC: All RPC endpoints failed. Last error: "));
}

// ---- sync_wallet_balance_efficient

TEST_F(BalanceCommandsTableTest, SyncInRealModeBySnapshotAge) {
  publish_app();
  configure_helius();
  helius.answer("getBalance", RpcAnswer::result({{"value", 1'250'000'000}}));
  set_mode("real");
  unlock_key();
  ScriptedManager& manager = script_manager();
  // What the scripted manager returns when asked to recalculate; its update reason marks it, so it
  // can be recognised in the answer.
  records::BalanceSnapshot synced = snapshot_of(1.25, 1.25, 0.0, kNowMs);
  synced.update_reason = "scripted";
  manager.answer_recalculations({synced});

  // Age is counted in whole seconds: 30,999 ms counts as 30 and is still fresh, while the 31,000
  // ms used further down counts as 31 and leads to a fetch.
  manager.answer_snapshots({snapshot_of(7.0, 7.0, 0.0, kNowMs - 30'999)});
  const auto [cached, cached_lines] = printed_call("sync_wallet_balance_efficient");
  ASSERT_TRUE(cached.contains("ok")) << cached.dump();
  EXPECT_EQ(cached["ok"]["source"], "cached_realtime");
  EXPECT_EQ(cached["ok"]["balance_sol"], 7.0);
  // The time of this call, not that of the snapshot, which is almost 31 seconds older.
  EXPECT_EQ(cached["ok"]["sync_timestamp"], kNowMs);
  EXPECT_THAT(cached_lines, ::testing::Contains("✅ [EFFICIENT-SYNC] Balance is fresh (30 seconds old), using cached"));
  EXPECT_TRUE(helius.calls("getBalance").empty());

  manager.answer_snapshots({snapshot_of(7.0, 7.0, 0.0, kNowMs - 31'000)});
  const auto [fresh, fresh_lines] = printed_call("sync_wallet_balance_efficient");
  ASSERT_TRUE(fresh.contains("ok")) << fresh.dump();
  EXPECT_EQ(fresh["ok"]["source"], "rpc_fresh");
  EXPECT_EQ(fresh["ok"]["balance_sol"], 1.25);
  EXPECT_EQ(fresh["ok"]["rpc_data"]["total_lamports"], 1'250'000'000);
  // The snapshot in the answer is the one the manager recalculated, not one the command put
  // together from the chain's figure.
  EXPECT_EQ(fresh["ok"]["realtime_snapshot"]["update_reason"], "scripted");
  EXPECT_THAT(fresh_lines, ::testing::Contains("🔄 [EFFICIENT-SYNC] Balance is 31 seconds old, fetching from RPC"));
  EXPECT_THAT(fresh_lines, ::testing::Contains("📡 [EFFICIENT-SYNC] Fetching fresh balance from RPC for: FVen3X66"));
  // Only the second call sent the manager an update; the cached answer left it alone. The amount
  // is in SOL, not lamports.
  ASSERT_EQ(manager.updates().size(), 1u);
  EXPECT_EQ(manager.updates()[0].kind, wallet::BalanceUpdate::Kind::BalanceSync);
  EXPECT_EQ(manager.updates()[0].amount, 1.25);

  // When the manager cannot take the new balance, the chain's figure is still answered as a
  // success, with the manager's error beside it and no snapshot.
  manager.answer_recalculations({ScriptedManager::Answer::failure("Balance manager unavailable")});
  const json only = call("sync_wallet_balance_efficient", {{"forceRpcFetch", true}});
  EXPECT_EQ(only["ok"]["source"], "rpc_only");
  EXPECT_EQ(only["ok"]["sync_error"], "Balance manager unavailable");
  EXPECT_FALSE(only["ok"].contains("realtime_snapshot"));
}

TEST_F(BalanceCommandsTableTest, SyncTheRealManagerWithTheChain) {
  publish_app();
  configure_helius();
  helius.answer("getBalance", RpcAnswer::result({{"value", 1'250'000'000}}));
  set_mode("real");
  unlock_key();
  start_manager();
  // Forced, so that the outcome does not hang on how old the running manager's snapshot is.
  const json forced = call("sync_wallet_balance_efficient", {{"forceRpcFetch", true}});
  ASSERT_TRUE(forced.contains("ok")) << forced.dump();
  EXPECT_EQ(forced["ok"]["source"], "rpc_fresh");
  // The real manager writes the synced amount with four decimals, so 1.25 becomes 1.2500.
  EXPECT_EQ(forced["ok"]["realtime_snapshot"]["update_reason"], "Balance sync: 1.2500 SOL");
}

TEST_F(BalanceCommandsTableTest, SyncKeysAndModes) {
  publish_app();
  configure_helius();
  helius.answer("getBalance", RpcAnswer::result({{"value", 1'500'000'000}}));
  struct Case {
    const char* name;
    const char* mode;
    bool manager;
    json args;
    // The type decides the check: a string is compared with the source of a successful answer, an
    // object with the whole answer.
    json expected;  // the answer's "source", or the error
    std::size_t rpc_calls;
  };
  // A key argument takes the place of an unlocked wallet. An empty one still counts as given, so
  // it gets past the unlock check and is refused before any call is made. Simulation makes no call
  // even when forced, and arguments of the wrong type are refused by name.
  const std::vector<Case> cases = {
      {"locked, no key", "real", false, json::object(), err("No public key available - wallet may not be unlocked"), 0},
      {"a key argument needs no unlock", "real", false, {{"publicKey", "OtherKey1"}}, "rpc_only", 1},
      {"an empty key reaches the provider check", "real", false, {{"publicKey", ""}},
       err("Failed to fetch balance from RPC: Public key cannot be empty"), 0},
      {"simulation without a manager", "simulation", false, {{"forceRpcFetch", true}, {"publicKey", "K"}},
       "simulation", 0},
      {"simulation with a manager, forced", "simulation", true, {{"forceRpcFetch", true}}, "simulation", 0},
      {"a force flag that is no boolean", "real", false, {{"forceRpcFetch", "yes"}},
       err("invalid args `forceRpcFetch` for command `sync_wallet_balance_efficient`: invalid type: string \"yes\", "
           "expected a boolean"),
       0},
      {"a key that is no text", "real", false, {{"publicKey", 5}},
       err("invalid args `publicKey` for command `sync_wallet_balance_efficient`: invalid type: integer `5`, "
           "expected a string"),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_mode(c.mode);
    if (c.manager) start_manager();
    // The fake keeps its calls across cases, so each case is measured as a difference.
    const std::size_t before = helius.calls("getBalance").size();
    const json answer = call("sync_wallet_balance_efficient", c.args);
    if (c.expected.is_string()) {
      ASSERT_TRUE(answer.contains("ok")) << answer.dump();
      EXPECT_EQ(answer["ok"]["source"], c.expected);
    } else {
      EXPECT_EQ(answer, c.expected);
    }
    EXPECT_EQ(helius.calls("getBalance").size() - before, c.rpc_calls);
    // A manager started for one case must not be there for the next.
    wallet::clear_realtime_balance_manager();
  }
  // Without a manager, simulation answers the 10 SOL default and has no snapshot to show.
  set_mode("simulation");
  const json simulated = call("sync_wallet_balance_efficient");
  EXPECT_EQ(simulated["ok"]["balance_sol"], 10.0);
  EXPECT_FALSE(simulated["ok"].contains("realtime_snapshot"));
  // The first recorded call comes from the case with the key argument and carries that key as its
  // only parameter.
  EXPECT_EQ(helius.calls("getBalance").at(0).params, json::array({"OtherKey1"}));
}

// ---- starting balances

TEST_F(BalanceCommandsTableTest, StartingBalancesByMode) {
  struct Case {
    const char* command;
    json args;
    json expected;
  };
  // The rows of a table run in order against one database, so a store has to come before the read
  // that expects it. The lambda is reused because the app, the mode and the stored rows change
  // between the groups.
  const auto run = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command + std::string(" ") + c.args.dump());
      EXPECT_EQ(call(c.command, c.args), c.expected);
    }
  };
  // Before the App, the pool is asked for first.
  run({{"store_balance_for_mode", {{"mode", "REAL"}, {"solAmount", 1.0}}, err("App not initialized")},
       {"get_balance_for_mode", {{"mode", "real"}}, err("App not initialized")},
       {"store_initial_balance", {{"solAmount", 1.0}}, err("App not initialized")},
       {"get_initial_balance", json::object(), err("App not initialized")}});

  publish_app();
  // Amounts are not checked for range, so -2.5 is stored and read back. The mode has to match
  // exactly, without capitals or a leading space.
  run({{"store_balance_for_mode", {{"mode", "simulation"}, {"solAmount", 10.0}}, ok(nullptr)},
       {"get_balance_for_mode", {{"mode", "simulation"}}, ok(10.0)},
       {"store_balance_for_mode", {{"mode", "real"}, {"solAmount", -2.5}}, ok(nullptr)},
       {"get_balance_for_mode", {{"mode", "real"}}, ok(-2.5)},
       {"store_balance_for_mode", {{"mode", "REAL"}, {"solAmount", 1.0}}, err("Invalid trading mode")},
       {"store_balance_for_mode", {{"mode", " real"}, {"solAmount", 1.0}}, err("Invalid trading mode")},
       {"get_balance_for_mode", {{"mode", "Real"}}, err("Invalid trading mode")},
       {"store_balance_for_mode", {{"mode", "real"}, {"solAmount", "1"}},
        err("invalid args `solAmount` for command `store_balance_for_mode`: invalid type: string \"1\", expected f64")},
       {"store_initial_balance", json::object(),
        err("invalid args `solAmount` for command `store_initial_balance`: command store_initial_balance missing "
            "required key solAmount")}});
  // Whole amounts are stored without decimals: 10.0 becomes 10.
  EXPECT_EQ(config_value("initial_balance_simulation"), "'10'");
  EXPECT_EQ(config_value("initial_balance_real"), "'-2.5'");
  EXPECT_TRUE(log.contains("💰 Stored balance for simulation mode: 10 SOL"));

  // Letters in the real row: the two readers default differently.
  sql("UPDATE config SET value = 'lots' WHERE key = 'initial_balance_real'");
  // Selects the real row for get_initial_balance, which takes no mode argument. For the unreadable
  // value it answers 10.0, while get_balance_for_mode answers null.
  set_mode("real");
  run({{"get_balance_for_mode", {{"mode", "real"}}, ok(nullptr)}, {"get_initial_balance", json::object(), ok(10.0)}});
  // A missing simulation row reads as 10.0 too.
  sql("DELETE FROM config WHERE key = 'initial_balance_simulation'");
  run({{"get_balance_for_mode", {{"mode", "simulation"}}, ok(10.0)}});

  // Only the exact "real" in row 1 is real mode.
  set_mode("REAL");
  // Writes and reads the simulation row, which was deleted above and is created again; the
  // unreadable real row stays untouched.
  run({{"store_initial_balance", {{"solAmount", 4.25}}, ok(nullptr)}, {"get_initial_balance", json::object(), ok(4.25)}});
  EXPECT_EQ(config_value("initial_balance_simulation"), "'4.25'");
  EXPECT_EQ(config_value("initial_balance_real"), "'lots'");
}

TEST_F(BalanceCommandsTableTest, RealStartingBalanceFromTheWallet) {
  EXPECT_EQ(call("initialize_real_balance_from_wallet"), err("App not initialized"));
  publish_app();
  configure_helius();
  // A known starting value, so that an overwrite by one of the failing calls below would show.
  sql("UPDATE config SET value = '3' WHERE key = 'initial_balance_real'");

  // Nothing is stored over the real balance when the chain cannot say.
  EXPECT_EQ(call("initialize_real_balance_from_wallet"), err("Failed to get current balance: Wallet not unlocked"));
  unlock_key();
  helius.answer("getBalance", RpcAnswer::error({{"code", -32000}, {"message", "busy"}}));
  const json failed = call("initialize_real_balance_from_wallet");
  // value() gives an empty text when there is no "err" field, so an unexpected success fails the
  // comparison.
  EXPECT_THAT(failed.value("err", ""), StartsWith("Failed to get current balance: All RPC endpoints failed. Last error: "));
  EXPECT_EQ(config_value("initial_balance_real"), "'3'");

  helius.answer("getBalance", RpcAnswer::result({{"value", 1'500'000'000}}));
  // 1,500,000,000 lamports are 1.5 SOL, and the amount that is answered is also the one stored.
  EXPECT_EQ(call("initialize_real_balance_from_wallet"), ok(1.5));
  EXPECT_EQ(config_value("initial_balance_real"), "'1.5'");
  EXPECT_TRUE(log.contains("💰 Initialized real mode balance from wallet: 1.5 SOL"));

  // The plain reading answers 0 for a locked wallet.
  wallet::lock_wallet_keys();
  // Here a locked wallet is a success with 0, while the command above turns it into an error. Were
  // it to use this reading, a locked wallet would store 0 as the starting balance.
  const runtime::Result<double> current = runtime::block_on(wallet::get_current_wallet_balance());
  ASSERT_TRUE(current.ok()) << current.error();
  EXPECT_EQ(*current, 0.0);
}

// ---- the simulation wallet

TEST_F(BalanceCommandsTableTest, SimulationWalletInitialisation) {
  // The service is reached through the app, so it is missing until the app is published.
  EXPECT_EQ(call("init_realtime_simulation_balance", {{"initialSol", 10}}), err("Balance service not available"));
  publish_app();
  start_manager();
  struct Case {
    double sol;
    const char* lamports;
    const char* answer;
  };
  // SOL times 1,000,000,000 is cut off, not rounded: 1.001 has no exact double and lands just
  // below 1,001,000,000, giving 1000999999, and 1.5 lamports become 1. A negative amount is stored
  // as 0, yet the message repeats the -5 as given.
  for (const Case& c : std::vector<Case>{{10.0, "10000000000", "Simulation balance initialized with 10.0000 SOL"},
                                         {1.001, "1000999999", "Simulation balance initialized with 1.0010 SOL"},
                                         {0.0000000015, "1", "Simulation balance initialized with 0.0000 SOL"},
                                         {-5.0, "0", "Simulation balance initialized with -5.0000 SOL"}}) {
    SCOPED_TRACE(c.sol);
    EXPECT_EQ(call("init_realtime_simulation_balance", {{"initialSol", c.sol}}), ok(c.answer));
    // Read back through the service, because the command's message rounds to four decimals and
    // would hide the lamports.
    const auto row = runtime::block_on(service->get_balance("default_wallet"));
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_EQ(row->available_lamports, c.lamports);
    EXPECT_EQ(row->total_lamports, c.lamports);
  }
  const auto recalculated = manager_events->sent();
  // Events are kept in the order sent, so the first one belongs to the 10 SOL case.
  ASSERT_FALSE(recalculated.empty());
  EXPECT_EQ(json::parse(recalculated[0].text).at("update_reason"), "Balance sync: 10.0000 SOL");

  // Takes the place of the running manager, so the recalculation that follows the initialisation
  // can be made to fail.
  ScriptedManager& failing = script_manager();
  failing.answer_recalculations({ScriptedManager::Answer::failure("Operation cancelled")});
  EXPECT_EQ(call("init_realtime_simulation_balance", {{"initialSol", 2}}),
            err("Failed to update balance after init: Operation cancelled"));
}

// ---- snapshots and their refresh

TEST_F(BalanceCommandsTableTest, SnapshotCommandsWithoutAManager) {
  // The wording differs between commands and is compared exactly. The pool is there in this test;
  // what is missing is the app, the manager and the service.
  for (const auto& [command, args, error] : std::vector<std::tuple<const char*, json, const char*>>{
           {"get_balance_breakdown", json::object(), "Realtime balance manager not available"},
           {"check_available_balance", {{"requiredSol", 1.0}}, "Realtime balance manager not available"},
           {"sync_balance_with_rpc", {{"newBalanceSol", 1.5}}, "Realtime balance manager not available"},
           {"update_realtime_balance", json::object(), "Realtime balance manager not available"},
           {"force_balance_snapshot_refresh", json::object(), "Balance manager not available"},
           {"get_realtime_balance_stats", json::object(), "Balance service not available"},
           {"get_current_sol_usd_price", json::object(), "App not initialized"}}) {
    EXPECT_EQ(call(command, args), err(error)) << command;
  }
  // With the argument missing, the complaint is about the argument even though the manager is
  // missing as well, so arguments are checked first.
  EXPECT_EQ(call("sync_balance_with_rpc"),
            err("invalid args `newBalanceSol` for command `sync_balance_with_rpc`: command sync_balance_with_rpc "
                "missing required key newBalanceSol"));
  // The diagnostic reports what is missing as flags and stays a success. Without the pool, the two
  // trade fields are left out instead of being empty.
  EXPECT_EQ(call("diagnostic_balance_status"),
            ok({{"balance_manager_available", false}, {"balance_service_available", false},
                {"db_open_trades", json::array()}, {"db_open_trades_count", 0}, {"db_pool_available", true}}));
  database::clear_database_pool();
  EXPECT_EQ(call("diagnostic_balance_status"),
            ok({{"balance_manager_available", false}, {"balance_service_available", false},
                {"db_pool_available", false}}));
}

TEST_F(BalanceCommandsTableTest, SnapshotsOfTheRunningManager) {
  publish_app();
  start_manager();
  // One open simulation trade of 1 SOL: of the 10 SOL at the start, 1.0 is locked and 9.0 stays
  // available in the checks below.
  sql("INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, status, mode) VALUES "
      "('t1', 'Mint1', 'SYM', 'Name', 1.0, 0.01, 1000, 'open', 'simulation')");
  const json breakdown = call("get_balance_breakdown");
  ASSERT_TRUE(breakdown.contains("ok")) << breakdown.dump();
  ASSERT_EQ(breakdown["ok"].size(), 1u);
  EXPECT_EQ(breakdown["ok"][0]["trade_id"], "t1");

  // In simulation the given balance changes only the update reason; the figures still come from
  // the starting balance and the open trade. Read as text to check that available_sol and
  // locked_sol come first.
  const std::string synced = ::quorvel::testing::answer_text(dispatcher, "sync_balance_with_rpc", {{"newBalanceSol", -1.5}});
  EXPECT_THAT(synced, StartsWith(R"({"available_sol":9.0,"locked_sol":1.0,)"));
  EXPECT_THAT(synced, HasSubstr(R"("update_reason":"Balance sync: -1.5000 SOL")"));
  const json updated = call("update_realtime_balance");
  EXPECT_EQ(updated["ok"]["update_reason"], "Manual update");
  EXPECT_EQ(updated["ok"]["available_sol"], 9.0);

  const json diagnostic = call("diagnostic_balance_status");
  ASSERT_TRUE(diagnostic.contains("ok"));
  EXPECT_EQ(diagnostic["ok"]["db_open_trades_count"], 1);
  EXPECT_EQ(diagnostic["ok"]["db_open_trades"][0]["id"], "t1");
  EXPECT_EQ(diagnostic["ok"]["balance_snapshot"]["open_trades"], 1);
  EXPECT_EQ(diagnostic["ok"]["balance_service_available"], true);

  const json refreshed = call("force_balance_snapshot_refresh");
  ASSERT_TRUE(refreshed.contains("ok")) << refreshed.dump();
  EXPECT_EQ(refreshed["ok"]["message"], "Balance snapshot refreshed successfully");
  // Total is available plus locked: 9.0 + 1.0 = 10.0.
  EXPECT_EQ(refreshed["ok"]["snapshot"],
            (json{{"available_sol", 9.0}, {"locked_sol", 1.0}, {"realized_pnl_sol", 0.0}, {"total_sol", 10.0},
                  {"unrealized_pnl_sol", 0.0}}));
  EXPECT_EQ(refreshed["ok"]["timestamp"], kNowMs);
  // None of these commands asked the chain in simulation mode, not even the sync whose name
  // mentions RPC.
  EXPECT_TRUE(helius.calls().empty());
}

TEST_F(BalanceCommandsTableTest, AvailableBalanceChecks) {
  ScriptedManager& manager = script_manager();
  // Total 2.0 but only 1.5 available: 1.5 is enough and 1.5000001 is not, so the check uses the
  // available part and includes the limit. Zero and negative requirements pass.
  manager.answer_snapshots({snapshot_of(2.0, 1.5, 0.5, kNowMs)});
  for (const auto& [required, enough] :
       std::vector<std::pair<double, bool>>{{1.5, true}, {1.5000001, false}, {0.0, true}, {-1.0, true}}) {
    EXPECT_EQ(call("check_available_balance", {{"requiredSol", required}}), ok(enough)) << required;
  }
  manager.answer_snapshots({snapshot_of(-0.5, -0.5, 0.0, kNowMs)});
  EXPECT_EQ(call("check_available_balance", {{"requiredSol", 0.1}}), ok(false));
  // The same failure is an error for the check and the breakdown, but only a field in the
  // diagnostic's successful answer.
  manager.answer_snapshots({ScriptedManager::Answer::failure("Balance manager unavailable")});
  EXPECT_EQ(call("check_available_balance", {{"requiredSol", 0.1}}),
            err("Failed to get balance snapshot: Balance manager unavailable"));
  EXPECT_EQ(call("get_balance_breakdown"), err("Failed to get balance snapshot: Balance manager unavailable"));
  EXPECT_EQ(call("diagnostic_balance_status")["ok"]["balance_snapshot_error"], "Balance manager unavailable");
  // Each command puts its own prefix before the manager's error.
  manager.answer_recalculations({ScriptedManager::Answer::failure("Operation cancelled")});
  EXPECT_EQ(call("sync_balance_with_rpc", {{"newBalanceSol", 1}}), err("Failed to sync balance: Operation cancelled"));
  EXPECT_EQ(call("update_realtime_balance"), err("Failed to update balance: Operation cancelled"));
  EXPECT_EQ(call("force_balance_snapshot_refresh"), err("Failed to refresh balance: Operation cancelled"));
  // The recalculation works again while snapshots still fail as scripted above, so the refresh is
  // a success without a snapshot or timestamp.
  manager.answer_recalculations({snapshot_of(1, 1, 0, 1)});
  EXPECT_EQ(call("force_balance_snapshot_refresh"),
            ok({{"message", "Balance refreshed but snapshot unavailable"}, {"success", true}}));
}

TEST_F(BalanceCommandsTableTest, ForcedRefreshInRealMode) {
  publish_app();
  start_manager();
  configure_helius();
  set_mode("real");
  struct Case {
    const char* name;
    bool unlocked;
    // Left empty for the locked case, where no chain call is expected and so no answer has to be
    // scripted.
    std::optional<RpcAnswer> rpc;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"locked", false, std::nullopt, "⚠️ [FORCE-REFRESH] No cached public key - skipping RPC refresh"},
      {"providers dead", true, RpcAnswer::dropped(), "⚠️ [FORCE-REFRESH] Failed to update RPC balance: "},
      {"chain read", true, RpcAnswer::result({{"value", 2'000'000'000}}), "✅ [FORCE-REFRESH] RPC balance updated successfully"},
  };
  // The chain step may fail without failing the refresh: success is true in all three cases, and
  // only the log line tells how the step went.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wallet::lock_wallet_keys();
    if (c.unlocked) unlock_key();
    if (c.rpc) helius.answer("getBalance", *c.rpc);
    // Cleared per case, so that a line logged by an earlier case cannot satisfy this check.
    log.clear();
    const json refreshed = call("force_balance_snapshot_refresh");
    ASSERT_TRUE(refreshed.contains("ok")) << refreshed.dump();
    EXPECT_EQ(refreshed["ok"]["success"], true);
    EXPECT_TRUE(log.contains(c.line));
  }
  // The chain reading also replaced the stored real starting balance: 2,000,000,000 lamports are 2
  // SOL.
  EXPECT_EQ(config_value("initial_balance_real"), "'2'");
  // The key is still unlocked and the provider still answers, so it is the capitals alone that
  // keep the chain from being asked.
  set_mode("REAL");
  const std::size_t before = helius.calls().size();
  EXPECT_TRUE(call("force_balance_snapshot_refresh").contains("ok"));
  EXPECT_EQ(helius.calls().size(), before);
}

// ---- the chain, the price and the fee statistics

TEST_F(BalanceCommandsTableTest, WalletBalanceSimplePriceAndStats) {
  // The plain wallet query needs only a provider and a key argument; neither the app nor an
  // unlocked wallet is set up at this point.
  configure_helius();
  helius.answer("getBalance", RpcAnswer::result({{"value", 1'500'000'000}}));
  EXPECT_EQ(call("get_wallet_balance_simple", {{"publicKey", ""}}), err("Public key cannot be empty"));
  const json simple = call("get_wallet_balance_simple", {{"publicKey", "AnyKey1"}});
  EXPECT_EQ(simple["ok"]["sol_balance"], 1.5);
  EXPECT_EQ(simple["ok"]["provider_used"], "Helius");

  // Built by hand because the price command needs a price state in the app. A newly made one
  // answers 150.0.
  app::App app;
  app.db_pool = pool;
  app.balance_service = service;
  app.sol_price = std::make_shared<wallet::SolUsdPriceState>();
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  EXPECT_EQ(call("get_current_sol_usd_price"), ok(150.0));

  // Amounts are stored as text but added as numbers: 5000 + 10 = 5010. The slippage row belongs to
  // default_wallet and is left out, so the statistics cover the wallet named default.
  sql("INSERT INTO fees_log (id, wallet_id, fee_type, amount_lamports, description) VALUES "
      "('f1', 'default', 'Network', '5000', 'Network fee'), ('f2', 'default', 'Network', '10', 'Network fee'), "
      "('f3', 'default_wallet', 'Slippage', '9', 'Slippage cost')");
  EXPECT_EQ(::quorvel::testing::answer_text(dispatcher, "get_realtime_balance_stats"),
            R"({"total_pnl_lamports":"0","realized_pnl_lamports":"0","unrealized_pnl_lamports":"0",)"
            R"("total_fees_lamports":"5010","fee_breakdown":[{"fee_type":"Network","amount_lamports":"5010",)"
            R"("description":"Network fee"}]})");
}

}  // namespace
}  // namespace quorvel::commands
