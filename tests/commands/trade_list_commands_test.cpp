/*
 * Exercises the commands that list, count, flag and delete trades, and the error wording of the
 * neighbouring statistics, token and chart commands. Trades are inserted beside the pool, a
 * command is called through the dispatcher, and the answer is checked against the stored rows, the
 * printed line and the recorded events. To provoke failures a test either clears the published App
 * or publishes one whose pool has a closed reader or writer. The fixture's own pool and direct
 * connections keep working meanwhile, so the rows can still be inspected.
 */
#include <gmock/gmock.h>

#include "support/operation_channels.hpp"
#include "trade_data_fixture.hpp"

namespace quorvel::commands::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

class TradeListCommands : public TradeDataCommandsTest {
 protected:
  // Keeps the order of the answer, so it serves checks on sorting. An error answer has no `ok` and
  // makes `at` throw, which fails the test.
  std::vector<std::string> ids_of(const json& answer) const {
    std::vector<std::string> ids;
    for (const json& trade : answer.at("ok")) ids.push_back(trade.at("id").get<std::string>());
    return ids;
  }
  // The App's pool with one of its channels closed.
  void publish_pool_without(bool writer) {
    // True closes the writer and false the reader; the other channel is that of the working pool.
    // Only the published App changes, and TearDown clears it.
    app::App app;
    app.db_pool = std::make_shared<database::DatabasePool>(writer ? closed : pool->write_tx(),
                                                           writer ? pool->read_tx() : closed);
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }

  database::DatabasePool::Sender closed = database::testing::closed_sender();
};

TEST_F(TradeListCommands, EachCommandAnswersItsOwnTextWithoutThePool) {
  // Only the App is cleared; the process's pool set in SetUp is still there. That the commands
  // fail all the same shows that they take their pool from the App.
  app_access::clear_global_app();
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  // The wording differs from command to command and reaches the page as it stands, so each text is
  // fixed here separately. The arguments are complete, since a missing key would be refused before
  // the pool is looked for.
  const Case cases[] = {
      {"list_trades", json::object(), "App not initialized"},
      {"count_open_trades", json::object(), "App not initialized"},
      {"toggle_auto_sell_forbidden", {{"tradeId", "T1"}, {"forbidden", true}}, "Database pool not available"},
      {"delete_trade_by_id", {{"id", "T1"}}, "Database not available"},
      {"get_open_trades", json::object(), "Database not available"},
      {"get_open_trades_for_token", {{"mint", "Mint1"}}, "Database not available"},
      {"get_unified_stats", json::object(), "Database not available"},
      {"get_live_pnl_stats", json::object(), "Database not available"},
      {"analyze_pnl_accuracy", json::object(), "Database not initialized"},
      {"get_exact_pnl_for_trade", {{"tradeId", "T1"}}, "Database not initialized"},
      {"get_tokens_by_mints", {{"mints", {"Mint1"}}}, "Database not available"},
      {"get_recent_transactions", json::object(), "Database not available"},
      {"get_recent_transactions_by_mint", {{"mint", "Mint1"}, {"limit", 5}}, "Database not available"},
      {"get_token_metadata", {{"mint", "Mint1"}}, "Database not available"},
      {"get_chart_data", {{"mint", "Mint1"}, {"timeframe", "1m"}}, "Database not available"},
      {"get_live_chart_data", {{"mint", "Mint1"}}, "Database not available"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), err(c.text)) << c.command;
  EXPECT_TRUE(events->sent().empty());
}

TEST_F(TradeListCommands, ArgumentsOfTheWrongKindOrMissingAreRefusedBeforeTheBody) {
  insert_trade("T1");
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  // Booleans are strict: 1 does not pass for true. A key in snake case counts as missing, so
  // `trade_id` yields the error for tradeId.
  const Case cases[] = {
      {"toggle_auto_sell_forbidden", {{"tradeId", "T1"}},
       "invalid args `forbidden` for command `toggle_auto_sell_forbidden`: command toggle_auto_sell_forbidden missing "
       "required key forbidden"},
      {"toggle_auto_sell_forbidden", {{"tradeId", "T1"}, {"forbidden", 1}},
       "invalid args `forbidden` for command `toggle_auto_sell_forbidden`: invalid type: integer `1`, expected a "
       "boolean"},
      {"toggle_auto_sell_forbidden", {{"trade_id", "T1"}, {"forbidden", true}},
       "invalid args `tradeId` for command `toggle_auto_sell_forbidden`: command toggle_auto_sell_forbidden missing "
       "required key tradeId"},
      {"delete_trade_by_id", {{"id", 7}},
       "invalid args `id` for command `delete_trade_by_id`: invalid type: integer `7`, expected a string"},
      {"get_exact_pnl_for_trade", json::object(),
       "invalid args `tradeId` for command `get_exact_pnl_for_trade`: command get_exact_pnl_for_trade missing "
       "required key tradeId"},
      {"get_open_trades_for_token", {{"mint", nullptr}},
       "invalid args `mint` for command `get_open_trades_for_token`: invalid type: null, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), err(c.text)) << c.args.dump();
  // The trade was inserted so that a body run by mistake would leave a trace: a raised flag here,
  // or a missing row below.
  EXPECT_EQ(stored("SELECT auto_sell_forbidden FROM trades WHERE id = 'T1'"), "0");
  EXPECT_EQ(stored("SELECT COUNT(*) FROM trades"), "1");
}

TEST_F(TradeListCommands, ListTradesGivesOpenThenPartialThenTheRestWithTheirSteps) {
  EXPECT_EQ(call("list_trades"), ok(json::array()));
  insert_trade("closed-new", {{"status", "'closed'"}, {"open_date", "9000"}});
  insert_trade("open-old", {{"open_date", "1000"}});
  insert_trade("partial", {{"status", "'partial'"}, {"open_date", "8000"},
                           {"steps_json", R"('[{"id":"partial-step-0","profit_pct_target":15.0,)"
                                          R"("sell_percentage":25.0,"status":"executed"}]')"}});
  insert_trade("open-new", {{"open_date", "5000"}, {"mode", "'real'"}});
  const json answer = call("list_trades");
  // Status goes before date: the partial trade of 8000 follows the open one of 1000, and the
  // closed trade comes last though its 9000 is the newest. Within the open ones the newer, 5000,
  // leads.
  EXPECT_THAT(ids_of(answer), ElementsAre("open-new", "open-old", "partial", "closed-new"));
  // Each trade carries the same number of keys, whether or not its row had steps or another mode.
  for (const json& trade : answer.at("ok")) EXPECT_EQ(trade.size(), 46u) << trade.at("id");
  const json& steps = answer.at("ok")[2].at("steps");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].at("id"), "partial-step-0");
  EXPECT_EQ(steps[0].at("status"), "executed");
  // A trade without stored steps answers an empty list, not null or a missing key, so a page can
  // loop over it directly.
  EXPECT_EQ(answer.at("ok")[0].at("steps"), json::array());
  EXPECT_THAT(text("list_trades"), HasSubstr(R"("total_sold_sol":0.0,"steps":[],"isExpanded":false,)"));
}

TEST_F(TradeListCommands, ToggleStoresTheFlagAndPrintsWhatItAllows) {
  insert_trade("T1");
  struct Case {
    bool forbidden;
    const char* line;
    const char* stored;
  };
  // Flag and wording run in opposite directions: forbidding stores 1 and prints DISABLED. The
  // false row comes second so that it has a stored 1 to turn back, as 0 is also what a new trade
  // holds.
  const Case cases[] = {
      {true, "🛡️ [TOGGLE-AUTO-SELL] Trade T1 auto-sell DISABLED (manual close only)\n", "1"},
      {false, "🛡️ [TOGGLE-AUTO-SELL] Trade T1 auto-sell ENABLED (SL/TP/strategy allowed)\n", "0"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call("toggle_auto_sell_forbidden", {{"tradeId", "T1"}, {"forbidden", c.forbidden}}), ok(nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(stored("SELECT auto_sell_forbidden FROM trades WHERE id = 'T1'"), c.stored);
  }
  ::testing::internal::CaptureStdout();
  // An unknown id is no error: the update matches no row, yet the command answers null and prints
  // its line, and the flag of T1 stays as it was.
  EXPECT_EQ(call("toggle_auto_sell_forbidden", {{"tradeId", "nobody"}, {"forbidden", true}}), ok(nullptr));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Trade nobody auto-sell DISABLED"));
  EXPECT_EQ(stored("SELECT auto_sell_forbidden FROM trades WHERE id = 'T1'"), "0");
  EXPECT_TRUE(events->sent().empty());

  // From here on writes fail while reads would still work.
  publish_pool_without(/*writer=*/true);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(call("toggle_auto_sell_forbidden", {{"tradeId", "T1"}, {"forbidden", true}}),
            err("Failed to update auto_sell_forbidden: Database pool disconnected"));
  // The line is printed only once the write has succeeded, so a failed toggle prints nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Unlike the toggle, the delete passes on the pool's message without a prefix of its own.
  EXPECT_EQ(call("delete_trade_by_id", {{"id", "T1"}}), err("Database pool disconnected"));
  EXPECT_EQ(stored("SELECT COUNT(*) FROM trades"), "1");
}

TEST_F(TradeListCommands, DeleteAnswersTheRowsAndRefreshesTheTradeViewsOnlyAfterOne) {
  insert_trade("T1");
  insert_trade("T2");
  EXPECT_EQ(call("delete_trade_by_id", {{"id", "T1"}}), ok(1));
  // The order counts, since the next line picks the statistics event by its index, 2.
  EXPECT_THAT(event_names(), ElementsAre("analytics-update", "trades-pnl-update", "trades-stats-update"));
  // Two trades were open and one is deleted, so a count of 1 shows that the statistics were worked
  // out after the row was gone.
  EXPECT_EQ(json::parse(events->sent()[2].text).at("stats").at("open_count"), 1);
  EXPECT_EQ(stored("SELECT COUNT(*) FROM trades WHERE id = 'T1'"), "0");

  // Starts an empty recording, so the three events of the first delete do not mix with those of
  // the second.
  record_events_afresh();
  EXPECT_EQ(call("delete_trade_by_id", {{"id", "T1"}}), ok(0));
  // A delete that matches no row still sends the first two events; only trades-stats-update
  // depends on a removed row.
  EXPECT_THAT(event_names(), ElementsAre("analytics-update", "trades-pnl-update"));
  EXPECT_EQ(stored("SELECT COUNT(*) FROM trades"), "1");

  // Without the application's emitter the delete still answers.
  record_events_afresh();
  // Taken away after the new recorder was registered, so the recorder must stay empty while T2 is
  // still deleted and counted.
  events::set_event_emitter(nullptr);
  EXPECT_EQ(call("delete_trade_by_id", {{"id", "T2"}}), ok(1));
  EXPECT_TRUE(events->sent().empty());
}

TEST_F(TradeListCommands, OpenTradeListsAndCountTakePartialTradesOfBothModes) {
  EXPECT_EQ(call("count_open_trades"), ok(0));
  EXPECT_EQ(call("get_open_trades"), ok(json::array()));
  insert_trade("sim-open", {{"open_date", "1000"}});
  insert_trade("real-partial", {{"status", "'partial'"}, {"mode", "'real'"}, {"open_date", "3000"}});
  insert_trade("other-mint", {{"mint", "'Mint2'"}, {"open_date", "2000"}});
  insert_trade("closed", {{"status", "'closed'"}, {"open_date", "4000"}});
  EXPECT_EQ(call("count_open_trades"), ok(3));
  // Sorted by date alone, newest first: 3000, 2000, 1000. Unlike in list_trades, the partial trade
  // is not placed after the open ones.
  EXPECT_THAT(ids_of(call("get_open_trades")), ElementsAre("real-partial", "other-mint", "sim-open"));
  EXPECT_THAT(ids_of(call("get_open_trades_for_token", {{"mint", "Mint1"}})), ElementsAre("real-partial", "sim-open"));
  EXPECT_EQ(call("get_open_trades_for_token", {{"mint", "Mint9"}}), ok(json::array()));
  EXPECT_TRUE(log.contains("📊 [GET-OPEN-TRADES-FOR-TOKEN] Returning 2 open trades for mint Mint1"));
  EXPECT_TRUE(log.contains("📊 [GET-OPEN-TRADES] Returning 3 open trades"));
  EXPECT_EQ(call("get_open_trades").at("ok")[0].at("steps"), json::array());

  publish_pool_without(/*writer=*/false);
  // Closing the reader makes the count an error and not 0, so a page can tell a failed read from
  // having no open trades.
  EXPECT_EQ(call("count_open_trades"), err("Database pool disconnected"));
  EXPECT_EQ(call("list_trades"), err("Database pool disconnected"));
}

TEST_F(TradeListCommands, WithTheReaderGoneEachCommandAnswersInItsOwnWords) {
  insert_trade("T1", {{"status", "'closed'"}});
  publish_pool_without(/*writer=*/false);
  struct Case {
    const char* command;
    json args;
    json answer;
  };
  // The first two commands put their own words before the pool's message. The token look-up works
  // mint by mint and drops the ones it cannot read, so its answer is an empty list under `ok`.
  const Case cases[] = {
      {"analyze_pnl_accuracy", json::object(), err("Failed to list trades: Database pool disconnected")},
      {"get_exact_pnl_for_trade", {{"tradeId", "T1"}}, err("Failed to get trade: Database pool disconnected")},
      // A mint that cannot be read is left out, like one without a record.
      {"get_tokens_by_mints", {{"mints", {"MintA"}}}, ok(json::array())},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command;
}

}  // namespace
}  // namespace quorvel::commands::testing
