// The balance commands of the trade and account group as a page calls them,
// on a real quorvel.db with its balance service and a scripted manager.
#include <string>

#include <gmock/gmock.h>

#include "balance_fixture.hpp"
#include "commands/trade_account_commands.hpp"
#include "support/command_call.hpp"
#include "support/operation_channels.hpp"
#include "trade_data_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using ::testing::StartsWith;
using namespace testing;

using ::quorvel::testing::err;
using ::quorvel::testing::ok;

class BalanceReadsTest : public BalanceCommandsTest {
 protected:
  BalanceReadsTest() { add_trade_account_commands(dispatcher); }

  // Returns the answer as raw text, for checks on field order: a parsed json object sorts its keys
  // and would hide it.
  std::string text(const std::string& command, json args = json::object()) {
    return ::quorvel::testing::answer_text(dispatcher, command, std::move(args));
  }
  // Publishes an app with the given pool but the fixture's own balance service, so a test can
  // break the pool and leave the rest working.
  void publish_pool(std::shared_ptr<database::DatabasePool> published) {
    app::App app;
    app.db_pool = std::move(published);
    app.balance_service = service;
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
};

TEST_F(BalanceReadsTest, WalletRowsByIdDefaultAndNew) {
  publish_app();
  const json fresh = call("get_wallet_balance", {{"walletId", "fresh-wallet"}}).at("ok");
  // Lamports travel as decimal strings. A wallet not seen before starts with 10 SOL, which is 10 x
  // 1,000,000,000 lamports.
  EXPECT_EQ(fresh.at("available_lamports"), "10000000000");
  EXPECT_EQ(fresh.at("locked_lamports"), "0");
  EXPECT_EQ(fresh.at("total_lamports"), "10000000000");
  EXPECT_EQ(fresh.at("mode"), "SIMULATION");
  EXPECT_TRUE(fresh.at("last_rpc_sync").is_null());
  EXPECT_THAT(text("get_wallet_balance", {{"walletId", "fresh-wallet"}}),
              StartsWith(R"({"available_lamports":"10000000000","last_rpc_sync":null,"last_updated":)"));

  const json by_default = call("get_wallet_balance");
  EXPECT_EQ(by_default.at("ok").at("wallet_id"), "default");
  // An explicit null counts as a missing id. The whole answers are compared, last_updated
  // included, so the second read must not touch the row.
  EXPECT_EQ(call("get_wallet_balance", {{"walletId", nullptr}}), by_default);
  EXPECT_EQ(call("get_wallet_balance", {{"walletId", 5}}),
            err("invalid args `walletId` for command `get_wallet_balance`: invalid type: integer `5`, expected a "
                "string"));
  EXPECT_THAT(text("get_balance_stats"), StartsWith(R"({"fee_breakdown":[],"realized_pnl_lamports":"0",)"));

  // Both commands look the app up at each call, so clearing it is enough to make them fail, with
  // or without a wallet id.
  app_access::clear_global_app();
  EXPECT_EQ(call("get_wallet_balance"), err("Balance service not available"));
  EXPECT_EQ(call("get_balance_stats", {{"walletId", "default"}}), err("Balance service not available"));
}

TEST_F(BalanceReadsTest, TheSnapshotInItsDeclaredOrderOrTheManagersFault) {
  EXPECT_EQ(call("get_realtime_balance"), err("Realtime balance manager not available"));
  ScriptedManager& manager = script_manager();
  // The arguments are total, available, locked and timestamp, while the answer starts with
  // available_sol. The profit was not set and shows its default of 0.0.
  manager.answer_snapshots({snapshot_of(9.0, 6.0, 3.0, 5)});
  EXPECT_THAT(text("get_realtime_balance"),
              StartsWith(R"({"available_sol":6.0,"locked_sol":3.0,"total_sol":9.0,"realized_pnl_sol":0.0,)"));
  // This takes the place of the 9.0 snapshot, so the next request meets the failure, and the
  // command puts its own prefix before the manager's text.
  manager.answer_snapshots({ScriptedManager::Answer::failure("gone")});
  EXPECT_EQ(call("get_realtime_balance"), err("Failed to get balance snapshot: gone"));
}

TEST_F(BalanceReadsTest, TheSolBalanceRowIsStoredInShortestTextOnce) {
  EXPECT_EQ(call("update_wallet_sol_balance", {{"balance", 2}}), err("App not initialized"));
  publish_app();
  struct Case {
    json balance;
    const char* stored;
  };
  // 2 and 10.0 lose any fraction in the stored text, while 0.25 and -1.5 keep theirs; a negative
  // balance is accepted. The last case matters further down: '-1.5' is the value that has to
  // survive the failed update.
  const Case cases[] = {{2, "'2'"}, {10.0, "'10'"}, {0.25, "'0.25'"}, {-1.5, "'-1.5'"}};
  for (const Case& c : cases) {
    EXPECT_EQ(call("update_wallet_sol_balance", {{"balance", c.balance}}), ok(nullptr));
    EXPECT_EQ(config_value("wallet_sol_balance_real"), c.stored) << c.balance.dump();
  }
  // Four updates leave one row, so each write replaces the value under the key.
  EXPECT_EQ(stored("SELECT count(*) FROM config WHERE key = 'wallet_sol_balance_real'"), "1");
  EXPECT_EQ(call("update_wallet_sol_balance", {{"balance", "2"}}),
            err("invalid args `balance` for command `update_wallet_sol_balance`: invalid type: string \"2\", "
                "expected f64"));

  // Reads still work on this pool, but its write side is a closed channel. The update must report
  // the failure and leave the earlier value in place.
  publish_pool(std::make_shared<database::DatabasePool>(database::testing::closed_sender(), pool->read_tx()));
  EXPECT_EQ(call("update_wallet_sol_balance", {{"balance", 3}}),
            err("Failed to update wallet SOL balance: Database pool not available"));
  EXPECT_EQ(config_value("wallet_sol_balance_real"), "'-1.5'");
}

TEST_F(BalanceReadsTest, TheModeBalanceAndTheChainBalanceAnswerThroughTheGroup) {
  EXPECT_EQ(call("get_current_sol_balance"), err("App not initialized"));
  // This one answers before any app is published, unlike get_current_sol_balance just above.
  const json simulated = call("get_balance").at("ok");
  EXPECT_EQ(simulated.at("mode"), "simulation");
  EXPECT_EQ(simulated.at("balance_sol"), 10.0);
  EXPECT_FALSE(simulated.contains("source"));

  publish_app();
  // A locked wallet is no error here and reads as 0.0, whereas get_balance in real mode refuses it
  // with a message.
  EXPECT_EQ(call("get_current_sol_balance"), ok(0.0)) << "a locked wallet";
  set_mode("real");
  EXPECT_EQ(call("get_balance"), err("Wallet not unlocked - please unlock wallet to view real balance"));
}

}  // namespace
}  // namespace quorvel::commands
