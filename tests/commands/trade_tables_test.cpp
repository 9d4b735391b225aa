// The trade tables' commands of the trade and account group: closed-trade
// lists by the stored mode, trade statistics, clearing and reloading trades.
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "commands/trade_account_commands.hpp"
#include "fees/fee_stats.hpp"
#include "support/operation_channels.hpp"
#include "trade_data_fixture.hpp"

namespace quorvel::commands::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// One day in milliseconds, 24 × 60 × 60 × 1000, the unit the tests use to place close dates
// relative to kNow.
constexpr std::int64_t kDayMs = 86'400'000;

class TradeTablesTest : public TradeDataCommandsTest {
 protected:
  TradeTablesTest() { add_trade_account_commands(dispatcher); }
  // FEE_STATS is global to the process, so a count left by one test would be seen by the next. It
  // is reset even when a test stops early on a failed ASSERT.
  void TearDown() override {
    fees::FEE_STATS.reset();
    TradeDataCommandsTest::TearDown();
  }

  // Column values go into the INSERT as SQL text, which is why the strings carry their own single
  // quotes and the date does not. A mode or mint with a quote in it would break the statement.
  void insert_closed(const std::string& id, std::int64_t close_date, const std::string& mode = "simulation",
                     const std::string& mint = "Mint1") const {
    insert_trade(id, {{"status", "'closed'"},
                      {"close_date", std::to_string(close_date)},
                      {"mode", "'" + mode + "'"},
                      {"mint", "'" + mint + "'"}});
  }
  // Keeps the order of the answer, which the tests compare. An error answer has no "ok" key, so
  // at() throws and the test fails instead of seeing an empty list.
  std::vector<std::string> ids_of(const json& answer) const {
    std::vector<std::string> ids;
    for (const json& trade : answer.at("ok")) ids.push_back(trade.at("id").get<std::string>());
    return ids;
  }
  // Publishes an App whose write and read sides are chosen separately, so a test can break one and
  // leave the other working. The fixture's own pool is untouched, and publish_app() puts it back.
  void publish_pool_with(database::DatabasePool::Sender write, database::DatabasePool::Sender read) {
    app::App app;
    app.db_pool = std::make_shared<database::DatabasePool>(std::move(write), std::move(read));
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  // Captures standard output around this one call only, so `printed` is replaced each time and
  // holds nothing from earlier commands.
  json printed_call(const std::string& command, json args, std::string& printed) {
    ::testing::internal::CaptureStdout();
    json answer = call(command, std::move(args));
    printed = ::testing::internal::GetCapturedStdout();
    return answer;
  }
};

TEST_F(TradeTablesTest, WithoutThePoolEachCommandAnswersItsText) {
  // Both global routes to a pool are emptied, the App and the database pool itself, so no command
  // can still find one.
  app_access::clear_global_app();
  database::clear_database_pool();
  const std::pair<const char*, json> commands[] = {
      {"get_closed_trades", json::object()},
      {"get_closed_trades_count", json::object()},
      {"get_closed_trades_paginated", {{"page", 0}, {"pageSize", 10}}},
      {"get_trades_by_mint", {{"mint", "Mint1"}}},
      {"get_transactions_by_mint", {{"mint", "Mint1"}}},
      {"get_trade_stats", json::object()},
      {"clear_trades", json::object()},
  };
  for (const auto& [command, args] : commands) EXPECT_EQ(call(command, args), err("Database not available")) << command;
  EXPECT_EQ(call("reload_trades_from_database"), err("❌ Database pool not available"));
}

TEST_F(TradeTablesTest, PagesAndCountFollowTheModeStoredAtEachCall) {
  std::string statements;
  // The close date equals the number in the id, so S120 is the newest and S1 the oldest. The rows
  // are joined into one script and run with a single sql() call.
  for (int i = 1; i <= 120; ++i) {
    statements += ::quorvel::testing::insert_trade_sql(
        "S" + std::to_string(i), {{"status", "'closed'"}, {"close_date", std::to_string(i)}});
    statements += ";";
  }
  sql(statements);
  // R1 is in the other mode and P1 is not closed, so neither may appear in the simulation count of
  // 120.
  insert_closed("R1", 500, "real");
  insert_trade("P1", {{"status", "'partial'"}});
  // Without a configuration row the commands must fall back to simulation, which the printed lines
  // below show.
  sql("DELETE FROM global_trading_config");

  std::string printed;
  EXPECT_EQ(printed_call("get_closed_trades_count", json::object(), printed), ok(120));
  EXPECT_THAT(printed, StartsWith("📊 [GET-CLOSED-TRADES-COUNT] Current trading mode from DB: simulation\n"));
  // Pages count from 0 and list the newest close first. Page 0 holds S120 to S71, so page 1 skips
  // 50 rows and runs from S70 to S21.
  const json page = printed_call("get_closed_trades_paginated", {{"page", 1}, {"pageSize", 50}}, printed);
  const std::vector<std::string> ids = ids_of(page);
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), "S70");
  EXPECT_EQ(ids.back(), "S21");
  EXPECT_THAT(printed, StartsWith("📊 [GET-CLOSED-TRADES-PAGINATED] Current trading mode from DB: simulation\n"));
  EXPECT_EQ(page.at("ok").at(0).size(), 46u) << "records with their steps";

  const json empty = ok(json::array());
  // Page 3 would start at row 150, past the 120 there are. That is an empty list and not an error,
  // as is a page size of 0 below.
  EXPECT_EQ(call("get_closed_trades_paginated", {{"page", 3}, {"pageSize", 50}}), empty);
  EXPECT_EQ(call("get_closed_trades_paginated", {{"page", 0}, {"pageSize", 0}}), empty);
  // Page times size does not fit in 64 bits here. Wrapped, the product would be -4 as a signed
  // number, and SQLite treats a negative OFFSET as 0, so the first rows would come back instead of
  // none.
  EXPECT_EQ(call("get_closed_trades_paginated",
                 {{"page", std::numeric_limits<std::uint64_t>::max()}, {"pageSize", 4}}),
            empty);
  // A negative integer is reported as an invalid value, while the fraction below is reported as an
  // invalid type. Both are refused as arguments before any page is read.
  EXPECT_EQ(call("get_closed_trades_paginated", {{"page", -1}, {"pageSize", 4}}),
            err("invalid args `page` for command `get_closed_trades_paginated`: invalid value: integer `-1`, "
                "expected u64"));
  EXPECT_EQ(call("get_closed_trades_paginated", {{"page", 0}, {"pageSize", 1.5}}),
            err("invalid args `pageSize` for command `get_closed_trades_paginated`: invalid type: floating point "
                "`1.5`, expected u64"));

  // The mode is read again on every call.
  config::GlobalTradingConfig real_mode;
  real_mode.trading_mode = "real";
  // Waits for the save to finish, so the next command is sure to read the new mode.
  ASSERT_TRUE(runtime::block_on(pool->save_global_trading_config(real_mode)).ok());
  EXPECT_EQ(printed_call("get_closed_trades_count", json::object(), printed), ok(1));
  EXPECT_THAT(printed, StartsWith("📊 [GET-CLOSED-TRADES-COUNT] Current trading mode from DB: real\n"));
  EXPECT_THAT(ids_of(call("get_closed_trades_paginated", {{"page", 0}, {"pageSize", 50}})), ElementsAre("R1"));

  // Every mode, newest close first, at most 100.
  const std::vector<std::string> recent = ids_of(call("get_closed_trades"));
  // There are 121 closed trades. R1 closed at 500 and comes first, then S120 down to S22 fill the
  // other 99 places, leaving S21 to S1 out.
  ASSERT_EQ(recent.size(), 100u);
  EXPECT_EQ(recent.front(), "R1");
  EXPECT_EQ(recent.back(), "S22");
  EXPECT_THAT(recent, Not(Contains("P1")));
}

TEST_F(TradeTablesTest, AMintsTradesAreItsOpenOnesThenThoseClosedWithinAYear) {
  // The two trades still running come out by open date, newest first, so 2000 stands before 1000.
  insert_trade("Open1", {{"mint", "'MintA'"}, {"open_date", "2000"}});
  insert_trade("Partial1", {{"mint", "'MintA'"}, {"status", "'partial'"}, {"open_date", "1000"}});
  insert_closed("Recent", kNow - kDayMs, "simulation", "MintA");
  // 400 days is beyond the one-year limit, while the trade closed one day ago is inside it.
  insert_closed("Old", kNow - 400 * kDayMs, "simulation", "MintA");
  insert_closed("Other", kNow - kDayMs, "simulation", "MintB");
  EXPECT_THAT(ids_of(call("get_trades_by_mint", {{"mint", "MintA"}})), ElementsAre("Open1", "Partial1", "Recent"));
  // Mints are matched with their exact case, and an unknown one gives an empty list.
  EXPECT_EQ(call("get_trades_by_mint", {{"mint", "mintA"}}), ok(json::array()));
  EXPECT_EQ(text("get_transactions_by_mint", {{"mint", "MintA"}}), "[]");
  insert_transaction("sig1", "MintA", "buy", 0.1, 1.0, 10);
  insert_transaction("sig2", "MintA", "sell", 0.2, 1.0, 20);
  // The row inserted with 20 as its last value comes before the one with 10, so the newest
  // transaction leads.
  const json transactions = call("get_transactions_by_mint", {{"mint", "MintA"}}).at("ok");
  ASSERT_EQ(transactions.size(), 2u);
  EXPECT_EQ(transactions.at(0).at("signature"), "sig2");
  EXPECT_EQ(transactions.at(0).size(), 23u);
}

TEST_F(TradeTablesTest, StatisticsOverOneModeOrAll) {
  // The four closed rows cover each outcome. W wins by its net result, L has no net result and
  // loses by its realized -0.1, and Z at zero and N with neither value count as neither. One win
  // in 4 closed trades gives a rate of 25.
  insert_trade("W", {{"status", "'closed'"}, {"mode", "'real'"}, {"net_pnl", "0.2"}});
  insert_trade("L", {{"status", "'closed'"}, {"mode", "'real'"}, {"net_pnl", "NULL"}, {"realized_pnl", "-0.1"}});
  insert_trade("Z", {{"status", "'closed'"}, {"mode", "'real'"}, {"net_pnl", "0"}});
  insert_trade("N", {{"status", "'closed'"}, {"mode", "'real'"}, {"net_pnl", "NULL"}, {"realized_pnl", "NULL"}});
  insert_trade("O", {{"status", "'open'"}});

  const json real = call("get_trade_stats", {{"mode", "real"}}).at("ok");
  EXPECT_EQ(real.at("closedCount"), 4);
  EXPECT_EQ(real.at("wins"), 1);
  EXPECT_EQ(real.at("losses"), 1);
  EXPECT_EQ(real.at("winRate"), 25.0);
  EXPECT_TRUE(log.contains("📊 [GET-TRADE-STATS] Fetching stats for mode: real"));
  EXPECT_TRUE(log.contains("📊 [GET-TRADE-STATS] Retrieved stats: total=4, open=0, closed=4, wins=1, losses=1, "
                           "win_rate=25.00%"));
  // Compares the serialized text, so the order of the keys is checked too. The total of 5 includes
  // the open trade O, which the real-mode figures leave out.
  EXPECT_THAT(text("get_trade_stats"), StartsWith(R"({"total":5,"openCount":1,"closedCount":4,)"));
  // A null mode means the same as no mode at all: every trade is counted.
  EXPECT_EQ(call("get_trade_stats", {{"mode", nullptr}}).at("ok").at("total"), 5);
  EXPECT_EQ(call("get_trade_stats", {{"mode", ""}}).at("ok").at("total"), 0);
  EXPECT_EQ(call("get_trade_stats", {{"mode", 5}}),
            err("invalid args `mode` for command `get_trade_stats`: invalid type: integer `5`, expected a string"));

  // Only the read side is closed. Without a mode the failed read is answered with zeroed
  // statistics, but with a mode, and for the closed count, the error itself is returned.
  publish_pool_with(pool->write_tx(), database::testing::closed_sender());
  EXPECT_EQ(call("get_trade_stats"),
            ok({{"total", 0}, {"openCount", 0}, {"closedCount", 0}, {"wins", 0}, {"losses", 0}, {"winRate", 0.0},
                {"realizedPnl", 0.0}, {"openPnl", 0.0}, {"totalPnl", 0.0}}));
  EXPECT_EQ(call("get_trade_stats", {{"mode", "real"}}), err("Database pool disconnected"));
  EXPECT_EQ(call("get_closed_trades_count"), err("Database pool disconnected"));
}

TEST_F(TradeTablesTest, ClearingResetsTheFeeCountersOnlyAfterTheDelete) {
  insert_trade("T1");
  insert_closed("T2", 5);
  // Gives the counters something to lose, so that a reset can be told from a counter that was
  // never raised.
  fees::FEE_STATS.count_simulation(0.01);

  // Now only the write side is closed, so the delete fails. The fee count must stay at 1 and no
  // event may be sent.
  publish_pool_with(database::testing::closed_sender(), pool->read_tx());
  EXPECT_EQ(call("clear_trades"), err("Database pool disconnected"));
  EXPECT_EQ(fees::FEE_STATS.read().helius_success_count, 1u);
  EXPECT_THAT(event_names(), IsEmpty());

  publish_app();
  EXPECT_EQ(call("clear_trades"), ok(nullptr));
  EXPECT_EQ(stored("SELECT COUNT(*) FROM trades"), "0");
  EXPECT_EQ(fees::FEE_STATS.read().helius_success_count, 0u);
  EXPECT_EQ(fees::FEE_STATS.read().helius_total_fees_micro_sol, 0u);
  EXPECT_TRUE(log.contains("✅ Fee statistics reset after clearing trades"));
  EXPECT_TRUE(log.contains("✅ All trades cleared and statistics reset"));
  // The command sends these before it answers; the pool's follow-up sends
  // them again later.
  const std::vector<std::string> names = event_names();
  // Looks for each name instead of comparing the whole list, because repeats from the follow-up
  // may or may not have arrived yet.
  for (const char* name : {"trades-stats-update", "analytics-update", "trades-pnl-update"}) {
    EXPECT_THAT(names, Contains(name));
  }
  EXPECT_EQ(call("get_closed_trades_count"), ok(0));
}

TEST_F(TradeTablesTest, AReloadListsTheOpenAndPartialTradesAndCountsThem) {
  // An empty table is a success with a count of 0, not an error.
  EXPECT_EQ(call("reload_trades_from_database"), ok("✅ Successfully reloaded 0 trades and restarted sell engines"));
  EXPECT_TRUE(log.contains("🔄 [RELOAD] Found 0 open trades in database:"));

  // The mint is cut to its first eight characters in the log, so this one shows as MintLong, while
  // the five letters of Short appear whole.
  insert_trade("Open1", {{"mint", "'MintLongerThanEight'"}, {"amount_sol", "0.5"}, {"open_date", "2000"}});
  insert_trade("Part1", {{"mint", "'Short'"}, {"status", "'partial'"}, {"open_date", "1000"}});
  insert_closed("Closed1", 5);
  EXPECT_EQ(call("reload_trades_from_database"), ok("✅ Successfully reloaded 2 trades and restarted sell engines"));
  std::vector<std::string> trade_lines;
  // The log still holds the first reload, but that one found no trades and so added no trade
  // lines.
  for (const std::string& line : log.lines()) {
    if (line.find("  └─ Trade ") != std::string::npos) trade_lines.push_back(line);
  }
  EXPECT_THAT(trade_lines, ElementsAre(HasSubstr("  └─ Trade Open1 (MintLong) - 0.5 SOL - Status: Open"),
                                       HasSubstr("  └─ Trade Part1 (Short) - 1 SOL - Status: Open")));
  EXPECT_TRUE(log.contains("🔄 [RELOAD] Found 2 open trades in database:"));
  // A reload only reads the trades: all three rows, the closed one included, are still there.
  EXPECT_EQ(stored("SELECT COUNT(*) FROM trades"), "3");
}

}  // namespace
}  // namespace quorvel::commands::testing
