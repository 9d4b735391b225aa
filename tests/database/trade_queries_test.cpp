/*
 * Covers reading, deleting and writing back trades: which statuses each query accepts, in what
 * order rows come back, and what an empty table or an unknown id returns. Rows are inserted with
 * chosen statuses and dates, and results are mostly compared as lists of ids, so order is checked
 * along with membership. Finding nothing is a normal result here, not an error.
 */
#include <gmock/gmock.h>

#include "database/database.hpp"
#include "runtime/synced_clock.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class TradeQueries : public TradeDatabase {
 protected:
  // The dates are SQL literals, so passing "NULL" stores a closed trade that has no close date.
  void closed(const std::string& id, const std::string& close_date, const std::string& open_date) {
    insert_trade(id, {{"status", "'closed'"}, {"close_date", close_date}, {"open_date", open_date}});
  }
};

TEST_F(TradeQueries, EmptyTable) {
  EXPECT_THAT(trade_ids(db_->list_trades().value()), IsEmpty());
  EXPECT_THAT(trade_ids(db_->get_all_open_trades().value()), IsEmpty());
  EXPECT_THAT(trade_ids(db_->get_closed_trades(std::nullopt).value()), IsEmpty());
  EXPECT_EQ(db_->get_open_trades_count().value(), 0);
  EXPECT_THAT(db_->get_active_trade_mints().value(), IsEmpty());
  EXPECT_EQ(db_->get_trade_by_id("x").value(), std::nullopt);
  EXPECT_EQ(db_->delete_trade("x").value(), 0u);
}

// Open trades come first, then partial, then closed. The first two groups run from the newest open
// date to the oldest. Closed trades go by close date, newest first; the two closed at 900 are
// ordered by open date, 5 before 2, and the one without a close date is last.
TEST_F(TradeQueries, ListInTheFrontEndsOrder) {
  insert_trade("open-old", {{"open_date", "1000"}});
  insert_trade("open-new", {{"open_date", "3000"}});
  insert_trade("partial-old", {{"status", "'partial'"}, {"open_date", "2000"}});
  insert_trade("partial-new", {{"status", "'partial'"}, {"open_date", "4000"}});
  closed("closed-500", "500", "1");
  closed("closed-900-opened-2", "900", "2");
  closed("closed-none", "NULL", "3");
  closed("closed-900-opened-5", "900", "5");
  // The status must match exactly, so this row is missing from the expected list despite its close
  // date of 999.
  insert_trade("capital", {{"status", "'Closed'"}, {"close_date", "999"}});
  auto trades = db_->list_trades();
  ASSERT_TRUE(trades.ok()) << trades.error();
  EXPECT_THAT(trade_ids(*trades), ElementsAre("open-new", "open-old", "partial-new", "partial-old", "closed-900-opened-5",
                                        "closed-900-opened-2", "closed-500", "closed-none"));
}

// Open and partial trades form one list here, sorted by open date from newest to oldest: 3, 2, 1.
// M1 has two such trades but appears once among the active mints.
TEST_F(TradeQueries, OpenTradesAndTheirMints) {
  insert_trade("a", {{"mint", "'M1'"}, {"open_date", "1"}});
  insert_trade("b", {{"mint", "'M1'"}, {"open_date", "3"}, {"status", "'partial'"}});
  insert_trade("c", {{"mint", "'M2'"}, {"open_date", "2"}});
  insert_trade("d", {{"mint", "'M3'"}, {"status", "'closed'"}});
  insert_trade("e", {{"mint", "'M4'"}, {"status", "'Open'"}});
  EXPECT_THAT(trade_ids(db_->get_all_open_trades().value()), ElementsAre("b", "c", "a"));
  EXPECT_THAT(trade_ids(db_->get_open_trades_for_mint("M1").value()), ElementsAre("b", "a"));
  EXPECT_THAT(trade_ids(db_->get_open_trades_for_mint("M3").value()), IsEmpty());
  EXPECT_EQ(db_->get_open_trades_count().value(), 3);
  EXPECT_THAT(db_->get_active_trade_mints().value(), UnorderedElementsAre("M1", "M2"));
}

TEST_F(TradeQueries, ClosedTradesWithinAnAge) {
  const std::int64_t now = runtime::synced_now_ms();
  // The LL suffix matters: a year is 31,536,000,000 ms, which doesn't fit in a 32-bit int.
  const std::int64_t year = 365LL * 86'400'000;
  // The query reads the clock at or after now, so this trade is already at the limit or beyond it
  // and must be left out. The one called inside has a minute to spare, which absorbs the time the
  // setup takes.
  closed("exactly-a-year", std::to_string(now - year), "1");
  closed("a-year-and-a-second", std::to_string(now - year - 1000), "1");
  closed("inside", std::to_string(now - year + 60'000), "1");
  closed("recent", std::to_string(now - 1000), "1");
  closed("no-close-date", "NULL", "1");
  // An age limit also drops the trade without a close date, as it has no age to compare. Without a
  // limit that trade is returned, in last place.
  EXPECT_THAT(trade_ids(db_->get_closed_trades(365).value()), ElementsAre("recent", "inside"));
  EXPECT_THAT(trade_ids(db_->get_closed_trades(std::nullopt).value()),
              ElementsAre("recent", "inside", "exactly-a-year", "a-year-and-a-second", "no-close-date"));
}

TEST_F(TradeQueries, EnrichClearsLiveFigures) {
  records::TradeRecord open;
  open.status = "open";
  open.comprehensive_score = 50;
  open.macd_signal = "buy";
  records::TradeRecord closed = open;
  closed.status = "closed";
  // With true, the closed trade keeps its score and signal while the open one loses them; with
  // false, the closed one is cleared too. Results come back in the order passed in, which the
  // indexes below rely on.
  auto kept = Database::enrich_trades_with_scores({open, closed}, true);
  EXPECT_EQ(kept[0].comprehensive_score, 0.0);
  EXPECT_EQ(kept[0].macd_signal, std::nullopt);
  EXPECT_EQ(kept[1].comprehensive_score, 50.0);
  EXPECT_EQ(kept[1].macd_signal, "buy");
  auto cleared = Database::enrich_trades_with_scores({open, closed}, false);
  EXPECT_EQ(cleared[1].comprehensive_score, 0.0);
  EXPECT_EQ(cleared[1].macd_signal, std::nullopt);
}

TEST_F(TradeQueries, DeleteOneTrade) {
  insert_trade("a");
  insert_trade("b");
  EXPECT_EQ(db_->delete_trade("a").value(), 1u);
  // Deleting the same id again reports zero rows and is no error.
  EXPECT_EQ(db_->delete_trade("a").value(), 0u);
  EXPECT_THAT(trade_ids(db_->get_all_open_trades().value()), ElementsAre("b"));
}

// The cached record is changed in many fields and written back, but current_price and
// max_change_pct must keep their stored 0.02 and 7.0. The 9 and 99 set on the record show that
// those two columns are left out of the update.
TEST_F(TradeQueries, WritingBackTheCachedState) {
  insert_trade("t", {{"current_price", "0.02"}, {"max_change_pct", "7.0"}});
  auto trade = db_->get_trade_by_id("t").value().value();
  trade.status = "partial";
  trade.pnl = 0.25;
  trade.changePct = 12.5;
  trade.realized_pnl = 0.1;
  trade.remaining_token_amount = 40;
  trade.total_sold_sol = 0.6;
  trade.sellPrice = 0.03;
  trade.closeDate = 5000;
  trade.currentPrice = 9;
  trade.maxChangePct = 99;
  trade.steps.push_back({"t-step-0", 50, 100, {}, {}, {}, {}, {}, "pending", {}, {}});
  ASSERT_TRUE(db_->update_trade_from_cache(trade).ok());
  EXPECT_EQ(value("SELECT status || '|' || pnl || '|' || change_pct || '|' || realized_pnl || '|' || "
                  "remaining_token_amount || '|' || total_sold_sol || '|' || sell_price || '|' || close_date || '|' || "
                  "current_price || '|' || max_change_pct FROM trades WHERE id = 't'"),
            "'partial|0.25|12.5|0.1|40.0|0.6|0.03|5000|0.02|7.0'");
  // The steps are written back as full JSON, with unset optional fields as null and the
  // whole-number targets as 50.0 and 100.0.
  EXPECT_EQ(column("t", "steps_json"),
            R"('[{"id":"t-step-0","profit_pct_target":50.0,"sell_percentage":100.0,"sell_price":null,)"
            R"("sell_amount_sol":null,"sell_token_amount":null,"executed_at":null,"signature":null,)"
            R"("status":"pending","step_pnl":null,"step_pnl_pct":null}]')");
  trade.id = "missing";
  // An update that matches no row still succeeds, so callers can't use the status to learn whether
  // the trade exists.
  EXPECT_TRUE(db_->update_trade_from_cache(trade).ok());
}

}  // namespace
}  // namespace quorvel::database
