/*
 * Sends page calls through a served app whose handler passes them to the fixture's dispatcher, and
 * checks the frames that come back: answers under `ok`, refusals and an unknown command under
 * `err`.
 */
#include <gmock/gmock.h>

#include "shell/builder.hpp"
#include "support/served_app.hpp"
#include "trade_data_fixture.hpp"

namespace quorvel::commands::testing {
namespace {

// A page's calls over the real bridge, with the frames that come back.
TEST_F(TradeDataCommandsTest, ADeleteAndAChartThroughTheBridge) {
  insert_trade("T1");
  insert_transaction("sig-1", "MintA", "buy", 1.0, 0.5, kNow - 2 * kMinuteMs);
  insert_transaction("sig-2", "MintA", "sell", 2.0, -0.5, kNow - kMinuteMs);
  shell::Builder builder;
  // The handler reaches the dispatcher through the fixture, which outlives the served app local to
  // this test.
  builder.invoke_handler([this](shell::Call& c) { return dispatcher.invoke(c); });
  ::quorvel::testing::ServedApp served(std::move(builder));
  auto page = served.page();
  ASSERT_TRUE(page);

  EXPECT_EQ(page->call("delete_trade_by_id", {{"id", "T1"}}).at("ok"), 1);
  EXPECT_EQ(page->call("delete_trade_by_id", {{"id", "T1"}}).at("ok"), 0);
  const json refused = page->call("delete_trade_by_id", json::object());
  EXPECT_EQ(refused.at("err"),
            "invalid args `id` for command `delete_trade_by_id`: command delete_trade_by_id missing required key id");

  const json chart = page->call("get_chart_data", {{"mint", "MintA"}, {"timeframe", "1m"}, {"limit", 1}});
  ASSERT_TRUE(chart.contains("ok")) << chart;
  EXPECT_EQ(chart.at("ok").at("timeframe"), "60s");
  // The two trades lie a minute apart and so in separate 60 s candles. The limit of 1 keeps the
  // later one, which closes at 2.0, while the statistics still count both transactions.
  ASSERT_EQ(chart.at("ok").at("data").size(), 1u);
  EXPECT_EQ(chart.at("ok").at("data")[0].at("close"), 2.0);
  EXPECT_EQ(chart.at("ok").at("stats").at("total_transactions"), 2);
  EXPECT_EQ(page->call("get_chart_datas", {{"mint", "MintA"}}).at("err"), "Command get_chart_datas not found");
}

}  // namespace
}  // namespace quorvel::commands::testing
