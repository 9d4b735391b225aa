#include "backtesting/panel_reads.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/backtest_commands.hpp"
#include "commands/dispatcher.hpp"
#include "commands/token_panel_commands.hpp"
#include "config/trading_configuration.hpp"
#include "pool_fixture.hpp"
#include "support/command_call.hpp"
#include "support/log_capture.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::backtesting {
namespace {

using nlohmann::json;

class PanelReadsTest : public testing::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    add_backtest_commands(dispatcher_, state_);
    commands::add_token_panel_commands(dispatcher_, state_);
  }
  json call(const std::string& command, json args = json::object()) {
    return quorvel::testing::call_command(dispatcher_, command, std::move(args));
  }
  void init() { ASSERT_EQ(call("init_optimizer"), (json{{"ok", "Optimizer initialized successfully"}})); }
  void set_active(const std::string& name) {
    run_sql("UPDATE active_strategy SET strategy_name = '" + name + "' WHERE id = 1");
  }

  std::shared_ptr<OptimizerState> state_ = std::make_shared<OptimizerState>();
  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
};

TEST_F(PanelReadsTest, ReadsOfTheDatabaseWaitForInitOptimizer) {
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"get_active_strategy_config", json::object()}, {"get_real_trades_for_token", {{"mint", "Mint1"}}}}) {
    EXPECT_EQ(call(command, args), (json{{"err", kOptimizerNotInitialized}})) << command;
    EXPECT_TRUE(state_->slot->try_lock().has_value()) << command << " released the lock";
  }
}

TEST_F(PanelReadsTest, TheActiveStrategyWithTheSixteenSettingsABacktestStartsFrom) {
  init();
  run_sql("UPDATE global_trading_config SET stop_loss_pct = 12.5, execution_mode = 'remote' WHERE id = 1;"
          "INSERT OR REPLACE INTO strategy_configs (strategy_name, entry_threshold, custom_params) "
          "VALUES ('momentum', 42.0, '{\"min_market_cap\": 12000, \"label\": \"kept\"}')");
  set_active("momentum");
  quorvel::testing::LogCapture logs;
  const json answer = call("get_active_strategy_config");
  ASSERT_TRUE(answer.contains("ok")) << answer;
  const json& config = answer["ok"];
  EXPECT_EQ(config["strategy_name"], "momentum");
  EXPECT_EQ(config["strategy"], (json{{"custom_params", {{"label", "kept"}, {"min_market_cap", 12000}}},
                                      {"entry_threshold", 42.0}}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : config["global"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"buy_amount_sol", "max_concurrent_trades", "max_trades_per_token",
                                            "min_profit_for_trailing", "min_trailing_protection", "network_fee_sol",
                                            "priority_fee_sol", "score_exit_enabled", "score_exit_threshold",
                                            "slippage_percentage", "stop_loss_pct", "take_profit", "trading_enabled",
                                            "trading_mode", "trailing_retrace_pct", "trailing_stop_enabled"}));
  EXPECT_EQ(config["global"]["stop_loss_pct"], 12.5);
  EXPECT_EQ(config["global"]["take_profit"], config::TakeProfitConfig{}.to_value());
  EXPECT_TRUE(logs.contains("🎯 Fetching active strategy configuration..."));
  EXPECT_TRUE(logs.contains("✅ Active strategy config loaded: momentum"));
}

TEST_F(PanelReadsTest, TheActiveNameMustHaveParametersUnlessNoneAreStored) {
  init();
  run_sql("DELETE FROM strategy_configs WHERE strategy_name = 'bollinger'");
  set_active("bollinger");
  EXPECT_EQ(call("get_active_strategy_config"), (json{{"err", "Active strategy 'bollinger' not found"}}));

  run_sql("DELETE FROM strategy_configs; DELETE FROM active_strategy; DELETE FROM global_trading_config;");
  const json answer = call("get_active_strategy_config");
  ASSERT_TRUE(answer.contains("ok")) << answer;
  const config::StrategyParameters rsi = config::default_strategy_configs().strategies.at("rsi");
  EXPECT_EQ(answer["ok"]["strategy_name"], "rsi");
  EXPECT_EQ(answer["ok"]["strategy"], (json{{"custom_params", rsi.custom_params}, {"entry_threshold", rsi.entry_threshold}}));
  EXPECT_EQ(answer["ok"]["global"]["buy_amount_sol"], 0.1) << "the built-in configuration";

  run_sql("DROP TABLE strategy_configs");
  const json broken = call("get_active_strategy_config");
  ASSERT_TRUE(broken.contains("err"));
  EXPECT_EQ(broken["err"].get<std::string>().rfind("Failed to load trading config from database: ", 0), 0u) << broken;
}

TEST_F(PanelReadsTest, RealTradesOfExactlyThatMintOldestFirst) {
  init();
  using quorvel::testing::insert_trade_sql;
  run_sql(insert_trade_sql("late", {{"mint", "'Mi''nt'"}, {"open_date", "3000"}, {"realized_pnl", "0.5"},
                                    {"amount_sol", "2.0"}, {"status", "'closed'"}, {"close_date", "4000"},
                                    {"close_reason", "'take_profit'"}, {"mode", "'real'"}}) +
          ";" + insert_trade_sql("early", {{"mint", "'Mi''nt'"}, {"open_date", "1000"}, {"amount_sol", "0"}}) + ";" +
          insert_trade_sql("other", {{"mint", "'Mi'"}, {"open_date", "2000"}}));
  quorvel::testing::LogCapture logs;
  const json answer = call("get_real_trades_for_token", {{"mint", "Mi'nt"}});
  ASSERT_TRUE(answer.contains("ok")) << answer;
  const json& trades = answer["ok"];
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0]["id"], "early");
  EXPECT_EQ(trades[0]["realized_pnl_pct"], 0.0) << "no amount, no percentage";
  EXPECT_TRUE(trades[0]["exit_reason"].is_null());
  EXPECT_TRUE(trades[0]["close_date"].is_null());
  EXPECT_EQ(trades[1], (json{{"amount_sol", 2.0},     {"buy_price", 0.01},      {"close_date", 4000},
                             {"exit_reason", "take_profit"}, {"id", "late"},  {"image", nullptr},
                             {"is_real", true},       {"mint", "Mi'nt"},        {"name", "Name"},
                             {"open_date", 3000},     {"realized_pnl", 0.5},    {"realized_pnl_pct", 25.0},
                             {"sell_price", nullptr}, {"status", "closed"},     {"symbol", "SYM"}}));
  EXPECT_TRUE(logs.contains("📊 Loading real trades for token: Mi'nt..."));
  EXPECT_TRUE(logs.contains("✅ Found 2 real trades for token"));

  EXPECT_EQ(call("get_real_trades_for_token", {{"mint", "Nothing"}}), (json{{"ok", json::array()}}));
  EXPECT_TRUE(logs.contains("✅ Found 0 real trades for token"));
  run_sql("DROP TABLE trades");
  const json broken = call("get_real_trades_for_token", {{"mint", "Mi'nt"}});
  ASSERT_TRUE(broken.contains("err"));
  EXPECT_EQ(broken["err"].get<std::string>().rfind("Failed to load real trades: Execute custom query failed: ", 0), 0u)
      << broken;
}

json result_with(double total_pnl, const std::string& tag) {
  return json{{"config",
               {{"entry_score", 50}, {"bundle_threshold", 100}, {"take_profit_pct", 50}, {"stop_loss_pct", 20},
                {"min_liquidity_usd", 0}, {"min_volume_24h", 0}, {"min_buy_sell_ratio", 0}}},
              {"total_trades", 1},   {"winning_trades", 1},  {"losing_trades", 0},   {"win_rate", 100.0},
              {"total_pnl", total_pnl}, {"average_pnl", 0.0}, {"max_drawdown", 0.0},  {"sharpe_ratio", 0.0},
              {"profit_factor", 0.0}, {"average_win", 0.0},  {"average_loss", 0.0},  {"largest_win", 0.0},
              {"largest_loss", 0.0},  {"average_hold_time_ms", 0}, {"tokens_traded", {tag}}};
}

std::vector<std::string> tags_of(const json& results) {
  std::vector<std::string> tags;
  for (const auto& r : results) tags.push_back(r["tokens_traded"][0]);
  return tags;
}

TEST_F(PanelReadsTest, TopResultsByMetricBestFirstTiesInTheirOrder) {
  const json results = {result_with(5, "first5"), result_with(-2, "minus2"), result_with(9, "nine"),
                        result_with(5, "second5")};
  struct Case {
    json limit;
    std::vector<std::string> tags;
  };
  for (const Case& c : std::vector<Case>{{3, {"nine", "first5", "second5"}},
                                         {10, {"nine", "first5", "second5", "minus2"}},
                                         {0, {}}}) {
    const json answer = call("get_top_results", {{"results", results}, {"sortBy", "pnl"}, {"limit", c.limit}});
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(tags_of(answer["ok"]), c.tags) << c.limit;
  }
  for (const char* metric : {"PNL", "sharpe_ratio", ""}) {
    EXPECT_EQ(call("get_top_results", {{"results", json::array()}, {"sortBy", metric}, {"limit", 3}}),
              (json{{"err", std::string("Unknown sort metric: ") + metric}}));
  }
  for (const char* metric : {"pnl", "win_rate", "sharpe", "profit_factor"}) {
    EXPECT_EQ(call("get_top_results", {{"results", json::array()}, {"sortBy", metric}, {"limit", 3}}),
              (json{{"ok", json::array()}}));
  }
  for (const json& args : {json{{"results", results}, {"sortBy", "pnl"}, {"limit", -1}},
                           json{{"results", results}, {"sortBy", 1}, {"limit", 3}}}) {
    const json answer = call("get_top_results", args);
    ASSERT_TRUE(answer.contains("err")) << args;
    EXPECT_EQ(answer["err"].get<std::string>().rfind("invalid args `", 0), 0u) << answer;
  }
}

}  // namespace
}  // namespace quorvel::backtesting
