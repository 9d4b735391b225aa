/*
 * Checks how the database counts, pages and logs closed trades. The fixture inserts six trades
 * before each of its tests; the counting and paging tests read those same rows, so both must agree
 * on which trades are closed. The logging test turns to a fresh database with two rows of its own.
 * The text made for take-profit steps is also tested alone, without a database.
 */
#include <gmock/gmock.h>

#include "database/database.hpp"
#include "database/debug_text.hpp"
#include "support/log_capture.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Four of the six rows count as closed: status 'closed' or 'stemps'. The other two have the latest
// close dates, 400 and 500, so a query that went by close_date instead of status would put them
// first.
class ClosedTradePages : public TradeDatabase {
 protected:
  void SetUp() override {
    TradeDatabase::SetUp();
    // Values are SQL literals, so text brings its own quotes and 're''al' below means re'al. Rows
    // given no mode are expected to count as simulation.
    insert_trade("sim-1", {{"status", "'closed'"}, {"close_date", "100"}});
    insert_trade("sim-2", {{"status", "'stemps'"}, {"close_date", "300"}});
    insert_trade("real-1", {{"status", "'closed'"}, {"close_date", "200"}, {"mode", "'real'"}});
    insert_trade("quote", {{"status", "'closed'"}, {"close_date", "50"}, {"mode", "'re''al'"}});
    insert_trade("open", {{"close_date", "400"}});
    insert_trade("partial", {{"status", "'partial'"}, {"close_date", "500"}});
  }
};

TEST_F(ClosedTradePages, CountsByModeWithTheirLines) {
  const struct {
    std::optional<std::string> mode;
    std::int64_t count;
    // Null where only the count is compared, not the printed lines.
    const char* printed;
  } cases[] = {
      {std::nullopt, 4,
       "🔍 [DB-COUNT] Counting all closed trades (no mode filter)\n"
       "🔍 [DB-COUNT] Count SQL: SELECT COUNT(*) FROM trades WHERE (status = 'closed' OR status = 'stemps')\n"
       "✅ [DB-COUNT] Found 4 closed trades (filter: None)\n"},
      {"real", 1,
       "🔍 [DB-COUNT] Counting closed trades by mode: 'real'\n"
       "🔍 [DB-COUNT] Count SQL: SELECT COUNT(*) FROM trades WHERE (status = 'closed' OR status = 'stemps') "
       "AND mode = ?1\n"
       "✅ [DB-COUNT] Found 1 closed trades (filter: Some(\"real\"))\n"},
      {"re'al", 1,
       "🔍 [DB-COUNT] Counting closed trades by mode: 're'al'\n"
       "🔍 [DB-COUNT] Count SQL: SELECT COUNT(*) FROM trades WHERE (status = 'closed' OR status = 'stemps') "
       "AND mode = ?1\n"
       "✅ [DB-COUNT] Found 1 closed trades (filter: Some(\"re'al\"))\n"},
      {"simulation", 2, nullptr},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto count = db_->get_closed_trades_count(c.mode);
    // Ends the capture before the ASSERT below can leave the test, as gtest allows one stdout
    // capture at a time.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(*count, c.count) << c.mode.value_or("none");
    if (c.printed) {
      EXPECT_EQ(printed, c.printed);
    }
  }
}

// Pages are numbered from 0 and ordered by falling close_date: 300, 200, 100, 50. With size 2,
// page 1 skips two rows and gives sim-1 and quote, and page 2 is past the end, which is an empty
// page and not an error.
TEST_F(ClosedTradePages, PagesNewestClosedFirst) {
  EXPECT_THAT(trade_ids(db_->get_closed_trades_paginated(0, 2000, std::nullopt).value()),
              ElementsAre("sim-2", "real-1", "sim-1", "quote"));
  EXPECT_THAT(trade_ids(db_->get_closed_trades_paginated(0, 2, std::nullopt).value()), ElementsAre("sim-2", "real-1"));
  EXPECT_THAT(trade_ids(db_->get_closed_trades_paginated(1, 2, std::nullopt).value()), ElementsAre("sim-1", "quote"));
  EXPECT_THAT(trade_ids(db_->get_closed_trades_paginated(2, 2, std::nullopt).value()), IsEmpty());
  EXPECT_THAT(trade_ids(db_->get_closed_trades_paginated(0, 10, std::string("simulation")).value()),
              ElementsAre("sim-2", "sim-1"));
  EXPECT_THAT(trade_ids(db_->get_closed_trades_paginated(0, 10, std::string("real")).value()), ElementsAre("real-1"));
  // Page times size does not fit in 64 bits here; the answer must still be an empty page, not an
  // error or the first rows.
  EXPECT_THAT(trade_ids(db_->get_closed_trades_paginated(UINT64_MAX, UINT64_MAX, std::nullopt).value()), IsEmpty());
  EXPECT_THAT(trade_ids(db_->get_closed_trades_paginated(0, UINT64_MAX, std::nullopt).value()),
              ElementsAre("sim-2", "real-1", "sim-1", "quote"));
}

TEST_F(ClosedTradePages, EachTradeOfAPageIsLogged) {
  open_fresh("log");
  // Its id is longer than the 20 characters the log line keeps, and it is given no close_date, so
  // it comes after the trade closed at 9.
  insert_trade("a-very-long-trade-identifier-of-30", {{"status", "'closed'"}, {"symbol", "'LONG'"}});
  insert_trade("steps", {{"status", "'closed'"},
                         {"close_date", "9"},
                         {"take_profit_mode", "'partial_steps'"},
                         {"steps_json", R"('[{"id":"x","profit_pct_target":15,"sell_percentage":25,)"
                                        R"("status":"executed","step_pnl":0.02},)"
                                        R"({"id":"y","profit_pct_target":35.5,"sell_percentage":25,)"
                                        R"("status":"cancelled","step_pnl":2}]')"}});
  quorvel::testing::LogCapture log;
  auto page = db_->get_closed_trades_paginated(0, 10, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->back().id, "a-very-long-trade-identifier-of-30");
  EXPECT_TRUE(log.contains(
      "🔍 [DB-CLOSED-TRADE-ALL] Trade LONG (a-very-long-trade-id): mode=simulation, steps_count=0, status=closed"));
  EXPECT_TRUE(log.contains("🔍 [DB-CLOSED-TRADE-ALL] Trade SYM (steps): mode=simulation, steps_count=2, status=closed"));
  // Whole targets print without decimals (15%), while a whole pnl keeps one (2 becomes 2.0).
  EXPECT_TRUE(log.contains(
      "  → PARTIAL_STEPS Trade! Steps: [\"target=15%, status=executed, pnl=Some(0.02)\", "
      "\"target=35.5%, status=cancelled, pnl=Some(2.0)\"]"));
  // The trade without steps must not get a step line.
  EXPECT_EQ(log.count("PARTIAL_STEPS"), 1u);
}

// A step whose step_pnl was never set prints None; a negative one keeps its sign.
TEST(TakeProfitStepTexts, OneTextPerStep) {
  std::vector<records::TradeStep> steps(2);
  steps[0].profit_pct_target = 150;
  steps[0].status = "pending";
  steps[1].profit_pct_target = 0.5;
  steps[1].status = "executed";
  steps[1].step_pnl = -0.25;
  EXPECT_THAT(format_take_profit_steps(steps),
              ElementsAre("target=150%, status=pending, pnl=None", "target=0.5%, status=executed, pnl=Some(-0.25)"));
}

}  // namespace
}  // namespace quorvel::database
