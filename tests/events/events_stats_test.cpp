/*
 * Runs the emitters for trade statistics, analytics and database counts against the fixture's
 * pool, and checks the exact JSON as well as the place where a failure is reported. That place
 * differs by emitter and by step: a log warning, a line on stderr, or the returned status. Tests
 * set the pool's answers first, then run the emitter, then read the recorder and the log. Both
 * keep what earlier calls left, so tests that run an emitter repeatedly clear the log or take a
 * new recorder.
 */
#include "events/events_stats.hpp"

#include <functional>
#include <limits>

#include "events_fixture.hpp"

namespace quorvel::testing {
namespace {

using nlohmann::json;

// Adds no SetUp, so tests start from the fixture's own pool values; the test of zero statistics
// relies on these being zero.
class StatsEvents : public EventsTest {};

// The figures agree with one another: 1 open + 2 closed = 3, one win among two closed trades is 50
// percent, and -0.1 + 0.25 = 0.15.
events::TradeStats one_win_one_loss_one_open() {
  events::TradeStats s;
  s.total = 3;
  s.openCount = 1;
  s.closedCount = 2;
  s.wins = 1;
  s.losses = 1;
  s.winRate = 50.0;
  s.realizedPnl = -0.1;
  s.openPnl = 0.25;
  s.totalPnl = 0.15;
  return s;
}

TEST_F(StatsEvents, TradeStatisticsAreLoggedAndSent) {
  pool_->trade_stats = one_win_one_loss_one_open();
  EXPECT_TRUE(run(events::emit_trades_stats_update(sink_)).ok());

  EXPECT_EQ(masked_text_of("trades-stats-update"),
            R"({"stats":{"closedCount":2,"losses":1,"openCount":1,"openPnl":0.25,"realizedPnl":-0.1,"total":3,)"
            R"("totalPnl":0.15,"winRate":50.0,"wins":1},"timestamp":NOW})");
  // The log writes the rate as 50% where the JSON above has 50.0, because the two texts are
  // formatted separately. The first line is written before the event is sent, the second after it
  // succeeded.
  EXPECT_THAT(messages("INFO "),
              ::testing::ElementsAre("📊 [EMIT-STATS] Emitting stats: total=3, open=1, closed=2, wins=1, losses=1, "
                                     "win_rate=50%",
                                     "✅ [EMIT-STATS] Successfully emitted stats event with total=3 trades"));
  EXPECT_TRUE(log_.contains("INFO  quorvel_v2_lib::modules::events] 📊"));
}

TEST_F(StatsEvents, WinRateIsLoggedInItsShortestForm) {
  struct Case {
    double win_rate;
    const char* logged;
  };
  // Whole rates lose their decimal point, and others keep as many digits as are needed to read the
  // same double back: 200.0 / 3.0 gives 66.66666666666667.
  const Case cases[] = {{50.0, "win_rate=50%"},
                        {62.5, "win_rate=62.5%"},
                        {200.0 / 3.0, "win_rate=66.66666666666667%"},
                        {0.0, "win_rate=0%"},
                        {100.0, "win_rate=100%"}};
  for (const auto& c : cases) {
    // Without this, a line from an earlier round could satisfy the search below.
    log_.clear();
    pool_->trade_stats.winRate = c.win_rate;
    (void)run(events::emit_trades_stats_update(sink_));
    EXPECT_TRUE(log_.contains(c.logged)) << c.logged;
  }
}

TEST_F(StatsEvents, ZerosFromAFailedReadAreSentAllTheSame) {
  EXPECT_TRUE(run(events::emit_trades_stats_update(sink_)).ok());
  // Zeros are still an event, not a reason to skip it. Counts appear as 0 and the floating-point
  // fields as 0.0, so the number types must not be mixed up.
  EXPECT_EQ(masked_text_of("trades-stats-update"),
            R"({"stats":{"closedCount":0,"losses":0,"openCount":0,"openPnl":0.0,"realizedPnl":0.0,"total":0,)"
            R"("totalPnl":0.0,"winRate":0.0,"wins":0},"timestamp":NOW})");
}

TEST_F(StatsEvents, ARefusedStatisticsEventIsLoggedAndStillSucceeds) {
  pool_->trade_stats = one_win_one_loss_one_open();
  events_.refuse("trades-stats-update");
  // The refusal is swallowed here and shows up as a warning, unlike in emit_database_stats_update,
  // which hands it back to its caller.
  EXPECT_TRUE(run(events::emit_trades_stats_update(sink_)).ok());
  EXPECT_THAT(warnings(), ::testing::ElementsAre("Failed to emit complete trade stats: window is gone"));
  EXPECT_FALSE(log_.contains("Successfully emitted"));
}

TEST_F(StatsEvents, WithoutAPoolNothingIsSentAndAllSucceed) {
  events::set_event_pool(nullptr);
  struct Case {
    const char* name;
    // The three emitters share this signature, which lets one table drive them.
    std::function<runtime::Task<runtime::Status>(const events::EventEmitter&)> emitter;
    std::vector<std::string> warnings;
  };
  // The first two emitters warn about the missing pool, each in its own words; analytics returns
  // without a trace.
  const Case cases[] = {
      {"trade stats", events::emit_trades_stats_update, {"❌ [EMIT-STATS] Database pool not available"}},
      {"database stats", events::emit_database_stats_update, {"⚠️ Database pool not available for real-time stats"}},
      {"analytics", events::emit_analytics_update, {}},
  };
  for (const auto& c : cases) {
    log_.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(run(c.emitter(sink_)).ok()) << c.name;
    // Also ends this round's capture. GoogleTest allows one stderr capture at a time, so it must
    // be read before the next round starts another.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    // Comparing the full message list as well as the warnings proves that no line of another level
    // was written either.
    EXPECT_EQ(messages(), c.warnings) << c.name;
    EXPECT_EQ(warnings(), c.warnings) << c.name;
  }
  EXPECT_TRUE(events_.sent().empty());
}

TEST_F(StatsEvents, AnalyticsSendTheUnifiedStatisticsThenTheProfitNotice) {
  // The NaN profit factor checks that a number JSON cannot express arrives as null with its key
  // kept. Keys come out sorted, whatever order they have here, also inside best_trade.
  pool_->portfolio = json{{"total_trades", 4},
                          {"win_rate", 50.0},
                          {"profit_factor", std::numeric_limits<double>::quiet_NaN()},
                          {"best_trade", {{"symbol", "ABC"}, {"pnl", 0.5}}},
                          {"strategy_performance", json::array()}};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run(events::emit_analytics_update(sink_)).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_THAT(events_.names(), ::testing::ElementsAre("analytics-update", "trades-pnl-update"));
  EXPECT_EQ(masked_text_of("analytics-update"),
            R"({"timestamp":NOW,"unified_stats":{"best_trade":{"pnl":0.5,"symbol":"ABC"},"profit_factor":null,)"
            R"("strategy_performance":[],"total_trades":4,"win_rate":50.0}})");
  EXPECT_EQ(masked_text_of("trades-pnl-update"), R"({"message":"PnL updated","timestamp":NOW})");
  EXPECT_THAT(log_.messages("quorvel_v2_lib::modules::events"), ::testing::IsEmpty());
}

TEST_F(StatsEvents, AnalyticsFailures) {
  struct Case {
    const char* name;
    bool portfolio_fails;
    std::vector<std::string> refused;
    // Names of attempted events, refused ones included.
    std::vector<std::string> made;
    std::string stderr_text;
    std::vector<std::string> warnings;
  };
  // A failed portfolio read stops before any event. A refused analytics event does not: the profit
  // notice is still attempted. The first two failures are written to stderr and leave the log
  // without warnings, while a refused profit notice does the reverse. The emitter reports success
  // in each case.
  const Case cases[] = {
      {"portfolio fails", true, {}, {}, "Failed to generate unified stats for analytics update: no trades table\n", {}},
      {"analytics refused",
       false,
       {"analytics-update"},
       {"analytics-update", "trades-pnl-update"},
       "Failed to emit analytics update: window is gone\n",
       {}},
      {"pnl refused", false, {"trades-pnl-update"}, {"analytics-update", "trades-pnl-update"}, "", {"Failed to emit trades PnL update: window is gone"}},
  };
  for (const auto& c : cases) {
    // A new recorder per case keeps one case's refusals and names out of the next.
    RecordedEvents recorded;
    for (const auto& name : c.refused) recorded.refuse(name);
    // Both branches are spelled as Result<json>, since the conditional operator needs a common
    // type.
    pool_->portfolio = c.portfolio_fails ? runtime::Result<json>::failure("no trades table") : runtime::Result<json>(json::object());
    log_.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime::block_on(events::emit_analytics_update(recorded.sink())).ok()) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
    EXPECT_EQ(recorded.names(), c.made) << c.name;
    EXPECT_EQ(warnings(), c.warnings) << c.name;
  }
}

TEST_F(StatsEvents, DatabaseCountsAreSent) {
  // Filled by position: tokens, transactions, then tokens active in 24 hours, as the expected text
  // shows.
  pool_->token_stats = events::DatabaseCounts{12, 340, 5};
  EXPECT_TRUE(run(events::emit_database_stats_update(sink_)).ok());
  EXPECT_EQ(masked_text_of("database-stats-update"),
            R"({"active_tokens_24h":5,"timestamp":NOW,"tokens":12,"transactions":340})");

  // A second recorder, so that the zero counts are not looked up beside the event already sent
  // under the same name.
  RecordedEvents empty;
  pool_->token_stats = events::DatabaseCounts{};
  EXPECT_TRUE(run(events::emit_database_stats_update(empty.sink())).ok());
  EXPECT_EQ(masked(empty.text_of("database-stats-update")),
            R"({"active_tokens_24h":0,"timestamp":NOW,"tokens":0,"transactions":0})");
  EXPECT_THAT(log_.messages("quorvel_v2_lib::modules::events"), ::testing::IsEmpty());
}

TEST_F(StatsEvents, DatabaseCountsThatCannotBeReadOrSent) {
  // An unreadable count is a warning and a success with nothing sent; the second half of the test
  // shows the opposite treatment for a refused event.
  pool_->token_stats = runtime::Result<events::DatabaseCounts>::failure("Get token stats failed: disk I/O error");
  EXPECT_TRUE(run(events::emit_database_stats_update(sink_)).ok());
  EXPECT_TRUE(events_.sent().empty());
  EXPECT_THAT(warnings(),
              ::testing::ElementsAre("⚠️ Failed to get fresh DB stats: Get token stats failed: disk I/O error"));

  // Removes the warning of the first half, which would break the check for an empty log at the
  // end.
  log_.clear();
  pool_->token_stats = events::DatabaseCounts{1, 2, 1};
  events_.refuse("database-stats-update");
  const runtime::Status refused = run(events::emit_database_stats_update(sink_));
  ASSERT_FALSE(refused.ok());
  // The error goes to the caller alone; logging it here as well would report it twice.
  EXPECT_EQ(refused.error(), "Failed to emit real-time DB stats: window is gone");
  EXPECT_THAT(log_.messages("quorvel_v2_lib::modules::events"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quorvel::testing
