/*
 * Follows emit_trades_update down its paths. Normally it reads the open trades and the closed
 * count, sends the counts and then has the balance recalculated and sent. If the open trades
 * cannot be read, it sends the full trade list instead; if that fails too, or there is no pool, a
 * short notice goes out and the balance is left alone. The returned status is a success on each
 * path, so the tests tell the paths apart by event names, warnings and the number of
 * recalculations.
 */
#include "events/events_trades_update.hpp"

#include "events_fixture.hpp"
#include "events_trade_samples.hpp"
#include "utils/json/convert.hpp"

namespace quorvel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

// The figures agree: 9.5 + 0.5 = 10.0 SOL, 0.2 - 0.05 = 0.15 profit, 1 open + 2 closed = 3 trades,
// and (0.3 - 0.1) / 2 = 0.1 on average. The fixed timestamp allows the text to be compared
// unmasked. The expected text also has an empty open_trades_details and a trading_mode, which are
// not set here.
records::BalanceSnapshot sample_snapshot() {
  records::BalanceSnapshot s;
  s.available_sol = 9.5;
  s.locked_sol = 0.5;
  s.total_sol = 10.0;
  s.realized_pnl_sol = 0.2;
  s.unrealized_pnl_sol = -0.05;
  s.total_pnl_sol = 0.15;
  s.total_fees_sol = 0.01;
  s.estimated_fees_sol = 0.002;
  s.total_trades = 3;
  s.open_trades = 1;
  s.closed_trades = 2;
  s.winning_trades = 1;
  s.losing_trades = 1;
  s.win_rate = 50.0;
  s.best_trade_pnl = 0.3;
  s.worst_trade_pnl = -0.1;
  s.avg_trade_pnl = 0.1;
  s.timestamp = 1700000000123;
  s.update_reason = "Manual update";
  return s;
}

// The sample in the record's own field order, which the front end receives unsorted.
const std::string kSnapshotText =
    R"({"available_sol":9.5,"locked_sol":0.5,"total_sol":10.0,"realized_pnl_sol":0.2,"unrealized_pnl_sol":-0.05,)"
    R"("total_pnl_sol":0.15,"total_fees_sol":0.01,"estimated_fees_sol":0.002,"total_trades":3,"open_trades":1,)"
    R"("closed_trades":2,"winning_trades":1,"losing_trades":1,"win_rate":50.0,"best_trade_pnl":0.3,)"
    R"("worst_trade_pnl":-0.1,"avg_trade_pnl":0.1,"open_trades_details":[],"timestamp":1700000000123,)"
    R"("update_reason":"Manual update","trading_mode":"simulation"})";

class TradesUpdate : public EventsTest {
 protected:
  // Makes the recalculation succeed by default; tests about its failure overwrite the snapshot.
  void SetUp() override { balance_->snapshot = sample_snapshot(); }

};

// Numbers the trades from 1 in the order of the statuses, so {"open", "partial"} gives trade_1 and
// trade_2.
std::vector<records::TradeRecord> trades_with(std::initializer_list<const char*> statuses) {
  std::vector<records::TradeRecord> out;
  int n = 0;
  for (const char* status : statuses) out.push_back(open_trade("trade_" + std::to_string(++n), status));
  return out;
}

TEST_F(TradesUpdate, CountsThenTheBalanceSnapshotInItsOwnOrder) {
  pool_->open_trades = trades_with({"open", "partial"});
  pool_->closed_count = std::int64_t{5};
  EXPECT_TRUE(run(events::emit_trades_update(sink_)).ok());

  EXPECT_THAT(events_.names(), ElementsAre("trades-stats-update", "realtime-balance-update"));
  // The same event name as in emit_trades_stats_update, but with another payload: three counts
  // with underscores in their keys. Here they are 2 open + 5 closed = 7.
  EXPECT_EQ(masked_text_of("trades-stats-update"),
            R"({"stats":{"closed_count":5,"open_count":2,"total_count":7},"timestamp":NOW})");
  // Compared without masking, because the event carries the snapshot's own timestamp and not the
  // time of sending.
  EXPECT_EQ(events_.text_of("realtime-balance-update"), kSnapshotText);
  // The full trade list is not read while the open trades are available; it belongs to the
  // fallback.
  EXPECT_THAT(pool_->reads(), ElementsAre("get_open_trades", "get_closed_trades_count"));
  EXPECT_TRUE(log_.contains("✅ [TRADES-STATS] Emitted stats: 2 open, 5 closed"));
  EXPECT_TRUE(log_.contains("✅ [BALANCE-UPDATE] Triggered immediate balance refresh after trades update"));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(TradesUpdate, ClosedCountsAndTheirFailure) {
  struct Case {
    const char* name;
    std::size_t open;
    runtime::Result<std::int64_t> closed;
    const char* stats;
  };
  // A failed closed count is treated as 0 and the event still goes out, so two open trades give a
  // total of 2. Unlike a failure to read the open trades, this leaves no warning, as the check
  // after the loop shows.
  const Case cases[] = {
      {"nothing stored", 0, std::int64_t{0}, R"({"closed_count":0,"open_count":0,"total_count":0})"},
      {"closed count fails", 2, runtime::Result<std::int64_t>::failure("Database operation cancelled"),
       R"({"closed_count":0,"open_count":2,"total_count":2})"},
      {"both kinds", 1, std::int64_t{3}, R"({"closed_count":3,"open_count":1,"total_count":4})"},
  };
  for (const auto& c : cases) {
    RecordedEvents recorded;
    // Copies of one trade are enough, since the event holds their number and not their contents.
    pool_->open_trades = std::vector<records::TradeRecord>(c.open, open_trade("t", "open"));
    pool_->closed_count = c.closed;
    EXPECT_TRUE(run(events::emit_trades_update(recorded.sink())).ok());
    EXPECT_EQ(masked(recorded.text_of("trades-stats-update")), std::string(R"({"stats":)") + c.stats + R"(,"timestamp":NOW})")
        << c.name;
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(TradesUpdate, FallbackListCountsOpenAndPartialTradesExactly) {
  struct Case {
    std::vector<records::TradeRecord> trades;
    int count;
    int closed_count;
  };
  // Statuses are compared exactly, and whatever is not "open" or "partial" counts as closed. In
  // the last row "Open" with a capital and "stemps" therefore join "closed", which gives 1 and 3.
  const Case cases[] = {
      {trades_with({"open", "partial", "closed"}), 2, 1},
      {{}, 0, 0},
      {trades_with({"Open", "partial", "stemps", "closed"}), 1, 3},
  };
  // Set once before the loop; this failure is what sends each round down the fallback path.
  pool_->open_trades = runtime::Result<std::vector<records::TradeRecord>>::failure("Database pool disconnected");
  for (const auto& c : cases) {
    RecordedEvents recorded;
    log_.clear();
    pool_->all_trades = c.trades;
    EXPECT_TRUE(run(events::emit_trades_update(recorded.sink())).ok());

    std::string list;
    // Builds the expected array with the record's own serialisation, so the test pins the order
    // and completeness of the list but not the format of a single trade.
    for (const auto& trade : c.trades) list += (list.empty() ? "" : ",") + utils::json::to_text(trade.to_value());
    EXPECT_THAT(recorded.names(), ElementsAre("trades-update", "realtime-balance-update"));
    EXPECT_EQ(masked(recorded.text_of("trades-update")),
              R"({"closed_count":)" + std::to_string(c.closed_count) + R"(,"count":)" + std::to_string(c.count) +
                  R"(,"source":"database_fallback","timestamp":NOW,"trades":[)" + list + "]}");
    EXPECT_THAT(warnings(), ElementsAre("Failed to get open trades from cache for update: Database pool disconnected"));
    EXPECT_TRUE(log_.contains("⚠️ [TRADES-UPDATE] Emitted " + std::to_string(c.trades.size()) +
                              " total trades from database (fallback)"));
    // The balance event is sent on this path as well, but the line that reports the refresh
    // belongs to the path with the counts.
    EXPECT_FALSE(log_.contains("[BALANCE-UPDATE]"));
  }
}

TEST_F(TradesUpdate, BothReadsFailing) {
  pool_->open_trades = runtime::Result<std::vector<records::TradeRecord>>::failure("Failed to get open trades: locked");
  pool_->all_trades = runtime::Result<std::vector<records::TradeRecord>>::failure("List trades failed: locked");
  EXPECT_TRUE(run(events::emit_trades_update(sink_)).ok());

  EXPECT_THAT(events_.names(), ElementsAre("trades-update"));
  // Both causes are passed on in the payload under separate keys. The last piece uses the
  // delimiter j because its text contains a closing parenthesis followed by a quote, which would
  // end a plain raw string early.
  EXPECT_EQ(masked_text_of("trades-update"),
            R"({"cache_error":"Failed to get open trades: locked","db_error":"List trades failed: locked",)"
            R"j("message":"trades updated (error)","timestamp":NOW})j");
  EXPECT_THAT(warnings(),
              ElementsAre("Failed to get open trades from cache for update: Failed to get open trades: locked",
                          "Both cache and database failed for trades update. Cache: Failed to get open trades: "
                          "locked, DB: List trades failed: locked"));
  // With no trade data to report, the balance is not even recalculated, which the missing event
  // alone would not prove.
  EXPECT_EQ(balance_->recalculations, 0);
}

TEST_F(TradesUpdate, WithoutAPoolOneNotice) {
  events::set_event_pool(nullptr);
  EXPECT_TRUE(run(events::emit_trades_update(sink_)).ok());
  EXPECT_THAT(events_.names(), ElementsAre("trades-update"));
  EXPECT_EQ(masked_text_of("trades-update"), R"j({"message":"trades updated (no db)","timestamp":NOW})j");
  EXPECT_THAT(warnings(), ElementsAre("Database pool not available for trades update"));
  // The path without a pool returns after its notice, so the balance source is untouched although
  // it is available.
  EXPECT_EQ(balance_->recalculations, 0);
}

TEST_F(TradesUpdate, BalanceRefreshThatYieldsNoEvent) {
  struct Case {
    const char* name;
    bool manager;
    bool recalculation_fails;
    bool emission_refused;
    bool refresh_logged;
  };
  // A missing manager and a failed recalculation both end without an event, a log line or a
  // warning. A refused balance event also gives no warning, and the refresh line is still logged,
  // so that line does not prove that the event arrived.
  const Case cases[] = {
      {"no balance manager", false, false, false, false},
      {"recalculation fails", true, true, false, false},
      {"emission refused", true, false, true, true},
  };
  for (const auto& c : cases) {
    RecordedEvents recorded;
    if (c.emission_refused) recorded.refuse("realtime-balance-update");
    // The source is set again in each round, because the first case removes it and the setting
    // outlives the call.
    events::set_event_balance_source(c.manager ? balance_ : nullptr);
    balance_->snapshot = c.recalculation_fails ? runtime::Result<records::BalanceSnapshot>::failure("Balance manager unavailable")
                                               : runtime::Result<records::BalanceSnapshot>(sample_snapshot());
    log_.clear();
    EXPECT_TRUE(run(events::emit_trades_update(recorded.sink())).ok()) << c.name;
    const std::vector<std::string> expected =
        c.emission_refused ? std::vector<std::string>{"trades-stats-update", "realtime-balance-update"}
                           : std::vector<std::string>{"trades-stats-update"};
    // A failing balance step must not affect the counts sent before it.
    EXPECT_EQ(recorded.names(), expected) << c.name;
    EXPECT_EQ(log_.contains("[BALANCE-UPDATE]"), c.refresh_logged) << c.name;
    EXPECT_TRUE(warnings().empty()) << c.name;
  }
}

TEST_F(TradesUpdate, RefusedEmissionsAreWarned) {
  // One short error text serves both reads, which makes its place in each warning easy to see.
  const auto fails = runtime::Result<std::vector<records::TradeRecord>>::failure("E");
  struct Case {
    const char* name;
    bool pool;
    bool open_fails;
    bool list_fails;
    const char* refused;
    std::vector<std::string> made;
    std::vector<std::string> warnings;
  };
  // Each row refuses the event of one path. The warnings are listed in the order they arise, with
  // the read errors before the refused emission. After refused counts or a refused fallback list
  // the balance is still sent; the two notice paths end with their notice.
  const Case cases[] = {
      {"counts", true, false, false, "trades-stats-update", {"trades-stats-update", "realtime-balance-update"},
       {"Failed to emit trades stats update: window is gone"}},
      {"fallback", true, true, false, "trades-update", {"trades-update", "realtime-balance-update"},
       {"Failed to get open trades from cache for update: E", "Failed to emit fallback trades update: window is gone"}},
      {"read errors", true, true, true, "trades-update", {"trades-update"},
       {"Failed to get open trades from cache for update: E",
        "Both cache and database failed for trades update. Cache: E, DB: E",
        "Failed to emit error trades update: window is gone"}},
      {"no database", false, false, false, "trades-update", {"trades-update"},
       {"Database pool not available for trades update", "Failed to emit trades update: window is gone"}},
  };
  for (const auto& c : cases) {
    RecordedEvents recorded;
    recorded.refuse(c.refused);
    // Set in each round, so a row does not depend on what the previous one left. In the row
    // without a pool, the read results below are not used.
    events::set_event_pool(c.pool ? pool_ : nullptr);
    pool_->open_trades = c.open_fails ? fails : runtime::Result<std::vector<records::TradeRecord>>(trades_with({"open"}));
    pool_->all_trades = c.list_fails ? fails : runtime::Result<std::vector<records::TradeRecord>>(trades_with({"closed"}));
    log_.clear();
    EXPECT_TRUE(run(events::emit_trades_update(recorded.sink())).ok()) << c.name;
    EXPECT_EQ(recorded.names(), c.made) << c.name;
    EXPECT_EQ(warnings(), c.warnings) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::testing
