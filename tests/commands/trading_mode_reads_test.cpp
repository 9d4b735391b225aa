/*
 * Exercises get_trading_mode_info and list_available_strategies the way a page would, by calling
 * them through the dispatcher and comparing the JSON that comes back. A test first arranges the
 * stored state, with set_mode or plain SQL, and then reads it through a command. An answer holds
 * either "ok" with a value or "err" with a message. The failure test takes state away step by
 * step, first a table and then the App.
 */
#include "commands/trading_mode_reads.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/token_panel_commands.hpp"
#include "support/command_call.hpp"
#include "trading_config_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using namespace testing;

using ::quorvel::testing::err;
using ::quorvel::testing::ok;

class TradingModeReadsTest : public TradingConfigCommandsTest {
 protected:
  // The base class is constructed first, so the dispatcher is ready when the commands are added
  // here.
  TradingModeReadsTest() { add_token_panel_commands(dispatcher, std::make_shared<backtesting::OptimizerState>()); }
};

TEST_F(TradingModeReadsTest, OnlyTheExactModeRealIsRealTrading) {
  // "REAL" and "Real" come back as stored but count as not real, so the comparison must stay
  // case-sensitive.
  for (const std::string mode : {"real", "REAL", "Real", "simulation"}) {
    set_mode(mode);
    const json info = call("get_trading_mode_info")["ok"];
    EXPECT_EQ(info["trading_mode"], mode);
    EXPECT_EQ(info["is_real_trading"], mode == "real") << mode;
    EXPECT_EQ(info["requires_private_key"], mode == "real") << mode;
  }
}

TEST_F(TradingModeReadsTest, WithoutAStoredRowTheDefaultsAreAnswered) {
  sql("DELETE FROM global_trading_config");
  EXPECT_EQ(call("get_trading_mode_info"), ok({{"execution_mode", "local"},
                                               {"is_real_trading", false},
                                               {"max_concurrent_trades", 3},
                                               {"max_total_sol_at_risk", 5.0},
                                               {"priority_fee_sol", 0.00005},
                                               {"requires_private_key", false},
                                               {"slippage_percentage", 1.0},
                                               {"trading_enabled", true},
                                               {"trading_mode", "simulation"}}));
}

TEST_F(TradingModeReadsTest, StrategiesAreListedByNameWithoutTheBuiltInSet) {
  sql("DELETE FROM strategy_configs;"
      "INSERT INTO strategy_configs (strategy_name, entry_threshold, custom_params) VALUES ('rsi', 1, '{}');"
      "INSERT INTO strategy_configs (strategy_name, entry_threshold, custom_params) VALUES ('degen', 1, '{}');"
      "INSERT INTO strategy_configs (strategy_name, entry_threshold, custom_params) VALUES ('Zeta', 1, '{}');");
  // The order is by byte value: 'Z' (0x5A) sorts before 'd' (0x64). A case-blind sort would put
  // Zeta last.
  EXPECT_EQ(call("list_available_strategies"), ok({"Zeta", "degen", "rsi"}));
  sql("DELETE FROM strategy_configs");
  EXPECT_EQ(call("list_available_strategies"), ok(json::array()));
}

TEST_F(TradingModeReadsTest, FailuresNameTheirCause) {
  sql("DROP TABLE strategy_configs");
  for (const auto& [command, prefix] : std::vector<std::pair<std::string, std::string>>{
           {"get_trading_mode_info", "Failed to get trading configuration: "},
           {"list_available_strategies", "Failed to get strategies: "}}) {
    const json answer = call(command);
    ASSERT_TRUE(answer.contains("err")) << command;
    // rfind from position 0 can match only at the start, which leaves the rest of the database
    // message open.
    EXPECT_EQ(answer["err"].get<std::string>().rfind(prefix, 0), 0u) << answer;
  }
  // This comes last because without an App neither command can reach the database any more.
  app_access::clear_global_app();
  EXPECT_EQ(call("get_trading_mode_info"), err("App not initialized"));
  EXPECT_EQ(call("list_available_strategies"), err("App not initialized"));
}

}  // namespace
}  // namespace quorvel::commands
