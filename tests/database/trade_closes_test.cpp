/*
 * Exercises the different ways a trade gets closed: by id, by mint, because its token disappeared,
 * or because its mint is missing from a list of active ones. Rows go in through insert_trade, one
 * call on db_ closes them, and the stored columns are read back with SQL, so the checks cover what
 * was written as well as what was returned. The closes differ on purpose in which statuses they
 * accept and which columns they fill, and the expected strings pin those differences. Where a
 * close must fail, the whole table is compared before and after.
 */
#include <functional>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "fake_token_cache.hpp"
#include "runtime/synced_clock.hpp"
#include "support/log_capture.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The single quotes inside the raw strings are part of the value, because insert_trade takes SQL
// literals. An executed step sits between two pending ones, so a close that cancels steps has to
// pick them by status.
constexpr const char* kThreeCloseSteps =
    R"('[{"id":"a","profit_pct_target":10,"sell_percentage":50,"status":"pending"},)"
    R"({"id":"b","profit_pct_target":20,"sell_percentage":50,"status":"executed"},)"
    R"({"id":"c","profit_pct_target":30,"sell_percentage":50,"status":"pending"}]')";

class TradeCloses : public TradeDatabase {
 protected:
  // Returns the statuses in the order the steps are stored, so callers can match them with
  // ElementsAre.
  std::vector<std::string> statuses_of_steps(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& s : json_column(id, "steps_json")) out.push_back(s["status"]);
    return out;
  }
};

// Closing by id fills the realized and final figures, the score and signal at sell, and the image
// copy. With 1.0 SOL bought at 0.01 and sold at 0.02, the price doubles, so the profit is 1.0 and
// the change 100.0 percent.
TEST_F(TradeCloses, ById) {
  insert_trade("t", {{"mint", "'Cached'"}, {"steps_json", kThreeCloseSteps}, {"image", "'img'"},
                     {"remaining_token_amount", "100.0"}, {"max_change_pct", "150.0"}});
  // The cache entry is found by the trade's mint; its 55.0 and neutral are the values expected in
  // the two at_sell columns below.
  RegisteredTokenCache cache({{"Cached", cached_token(55.0, "neutral")}});
  EXPECT_EQ(db_->close_trade_by_id("t", 0.02, 7000, "Manual Close (User Action)").value(), 1u);
  // In SQLite, joining anything with NULL using || gives NULL, so one unset column would wipe out
  // the whole string. Columns that may be NULL are therefore wrapped in quote() in the other
  // checks; here each one must have a value.
  EXPECT_EQ(value("SELECT status || '|' || sell_price || '|' || current_price || '|' || close_date || '|' || pnl || "
                  "'|' || realized_pnl || '|' || final_pnl || '|' || change_pct || '|' || final_change_pct || '|' || "
                  "final_max_change_pct || '|' || max_change_pct || '|' || token_image_url || '|' || "
                  "comprehensive_score_at_sell || '|' || macd_signal_at_sell || '|' || close_reason || '|' || "
                  "remaining_token_amount FROM trades"),
            "'closed|0.02|0.02|7000|1.0|1.0|1.0|100.0|100.0|150.0|150.0|img|55.0|neutral|"
            "Manual Close (User Action)|0.0'");
  // Pending steps become cancelled, while the executed one keeps its status as a record of a sale
  // that took place.
  EXPECT_THAT(statuses_of_steps("t"), ElementsAre("cancelled", "executed", "cancelled"));
}

// A blank reason never overwrites a stored one, and the default text appears when there is nothing
// stored to keep. A reason of spaces counts as blank too.
TEST_F(TradeCloses, ByIdReasons) {
  const struct {
    const char* name;
    const char* stored;
    const char* reason;
    const char* expected;
  } cases[] = {
      {"empty reason, none stored", "NULL", "", "'Take Profit Completed'"},
      {"spaces, none stored", "NULL", "   ", "'Take Profit Completed'"},
      {"empty reason keeps the stored one", "'Stop Loss'", "", "'Stop Loss'"},
      {"given reason", "'Stop Loss'", "Manual Close (User Action)", "'Manual Close (User Action)'"},
  };
  for (const auto& c : cases) {
    // Each case inserts the id "t" again, which the unique constraint on trades.id would refuse if
    // the cases shared a table.
    open_fresh(c.name);
    insert_trade("t", {{"close_reason", c.stored}});
    ASSERT_TRUE(db_->close_trade_by_id("t", 0.02, 7000, c.reason).ok()) << c.name;
    EXPECT_EQ(column("t", "close_reason"), c.expected) << c.name;
  }
}

// Three refusals in a row must leave the table untouched: a trade already closed, an unknown id,
// and a write that fails inside the database. The first names the status it found, while the
// unknown id yields the plain no-rows error.
TEST_F(TradeCloses, ByIdOnlyClosesAnOpenTradeAndAllOrNothing) {
  insert_trade("closed", {{"status", "'closed'"}, {"sell_price", "0.5"}, {"close_date", "5"}, {"steps_json", kThreeCloseSteps}});
  insert_trade("open", {{"steps_json", kThreeCloseSteps}});
  auto raw = raw_connection(path_);
  // Taken before the first refused call, so the comparison at the end covers all three attempts
  // together.
  const auto before = all_rows(raw);
  auto again = db_->close_trade_by_id("closed", 0.02, 7000, "x");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Trade closed is not open or partial (status 'closed'); nothing was closed");
  auto missing = db_->close_trade_by_id("missing", 0.02, 7000, "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Query returned no rows");
  // The trigger makes the database itself reject the status change. The open trade has pending
  // steps, so a cancellation stored apart from the failed close would show up as a difference in
  // the final comparison.
  run("CREATE TRIGGER refuse_close BEFORE UPDATE OF status ON trades BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto refused = db_->close_trade_by_id("open", 0.02, 7000, "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "refused");
  EXPECT_EQ(all_rows(raw), before);
}

// This close takes trades of the mint with status open and passes over partial ones. It leaves
// close_reason and final_pnl NULL, and max_change_pct stays 3.0 even though the change at the sale
// is 100.0.
TEST_F(TradeCloses, ByMintWithSnapshot) {
  insert_trade("a", {{"mint", "'M'"}, {"max_change_pct", "3.0"}, {"remaining_token_amount", "9.0"}});
  insert_trade("zero-buy", {{"mint", "'M'"}, {"buy_price", "0.0"}});
  insert_trade("partial", {{"mint", "'M'"}, {"status", "'partial'"}});
  insert_trade("other", {{"mint", "'N'"}});
  auto ids = db_->close_open_trade_by_mint_with_snapshot("M", 0.02, 7000, std::string("{}"));
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_THAT(*ids, UnorderedElementsAre("a", "zero-buy"));
  EXPECT_EQ(value("SELECT status || '|' || sell_price || '|' || close_date || '|' || sell_snapshot || '|' || pnl || "
                  "'|' || change_pct || '|' || max_change_pct || '|' || remaining_token_amount || '|' || "
                  "quote(close_reason) || '|' || quote(final_pnl) FROM trades WHERE id = 'a'"),
            "'closed|0.02|7000|{}|1.0|100.0|3.0|9.0|NULL|NULL'");
  // There is no ratio to a buy price of zero, so profit and change are NULL here. The variant that
  // takes a reason stores 0.0 for the same trade, so the two can't share an expectation.
  EXPECT_EQ(value("SELECT quote(pnl) || '|' || quote(change_pct) FROM trades WHERE id = 'zero-buy'"), "'NULL|NULL'");
  EXPECT_EQ(column("partial", "status"), "'partial'");
  EXPECT_EQ(column("other", "status"), "'open'");
}

// Compared with the plain snapshot close, this one also writes the realized and final figures, the
// image and the reason. It still skips partial trades, and unlike the close by id it leaves
// current_price and the remaining amount alone.
TEST_F(TradeCloses, ByMintWithSnapshotAndReason) {
  insert_trade("a", {{"mint", "'M'"}, {"image", "'img'"}, {"max_change_pct", "150.0"}, {"current_price", "0.3"},
                     {"remaining_token_amount", "9.0"}, {"steps_json", kThreeCloseSteps}});
  insert_trade("zero-buy", {{"mint", "'M'"}, {"buy_price", "0.0"}});
  insert_trade("partial", {{"mint", "'M'"}, {"status", "'partial'"}});
  auto ids = db_->close_trade_with_snapshot_and_reason("M", 0.02, 7000, std::nullopt, "");
  ASSERT_TRUE(ids.ok()) << ids.error();
  EXPECT_THAT(*ids, UnorderedElementsAre("a", "zero-buy"));
  // An empty reason is stored as an empty string, which shows as the two adjacent bars after img.
  // No default text replaces it, in contrast to the close by id.
  EXPECT_EQ(value("SELECT status || '|' || quote(sell_snapshot) || '|' || pnl || '|' || realized_pnl || '|' || "
                  "final_pnl || '|' || change_pct || '|' || final_change_pct || '|' || final_max_change_pct || '|' || "
                  "max_change_pct || '|' || token_image_url || '|' || close_reason || '|' || current_price || '|' || "
                  "remaining_token_amount FROM trades WHERE id = 'a'"),
            "'closed|NULL|1.0|1.0|1.0|100.0|100.0|150.0|150.0|img||0.3|9.0'");
  // The pending steps stay pending, since cancelling them belongs to the close by id.
  EXPECT_THAT(statuses_of_steps("a"), ElementsAre("pending", "executed", "pending"));
  EXPECT_EQ(value("SELECT pnl || '|' || change_pct FROM trades WHERE id = 'zero-buy'"), "'0.0|0.0'");
  EXPECT_EQ(column("partial", "status"), "'partial'");
}

// A removed token counts as a total loss: the sell price is 0.0, the change -100.0 percent and the
// profit minus the amount invested, so 0.5 SOL gives -0.5. Partial trades are included. A deleted
// token is instead closed at its buy price.
TEST_F(TradeCloses, ForTokensRemovedOrDeleted) {
  insert_trade("a", {{"mint", "'Gone'"}, {"amount_sol", "0.5"}});
  insert_trade("b", {{"mint", "'Gone'"}, {"status", "'partial'"}, {"amount_sol", "0.25"}});
  insert_trade("c", {{"mint", "'Gone'"}, {"status", "'closed'"}, {"pnl", "0.1"}});
  quorvel::testing::LogCapture log;
  EXPECT_EQ(db_->force_close_trades_token_removed("Gone", 9000).value(), 2u);
  EXPECT_TRUE(log.contains("Force closed 2 trades for removed token: Gone"));
  // The subquery sorts by id so that group_concat joins the rows in a known order, a before b.
  EXPECT_EQ(value("SELECT group_concat(status || '|' || sell_price || '|' || change_pct || '|' || pnl || '|' || "
                  "close_date || '|' || close_reason, ';') FROM (SELECT * FROM trades WHERE id != 'c' ORDER BY id)"),
            "'closed|0.0|-100.0|-0.5|9000|Token Removed;closed|0.0|-100.0|-0.25|9000|Token Removed'");
  EXPECT_EQ(value("SELECT pnl || '|' || quote(close_reason) FROM trades WHERE id = 'c'"), "'0.1|NULL'");
  // Without this the message of the first call would still be captured, and the check that a call
  // closing nothing logs nothing would fail.
  log.clear();
  EXPECT_EQ(db_->force_close_trades_token_removed("Gone", 9000).value(), 0u);
  EXPECT_FALSE(log.contains("Force closed"));

  // The current price differs from the buy price, so the check below can tell which one was used:
  // 0.04 goes into both sell_price and current_price, and 0.07 is overwritten.
  insert_trade("d", {{"mint", "'Deleted'"}, {"buy_price", "0.04"}, {"current_price", "0.07"}});
  insert_trade("e", {{"mint", "'Known'"}});
  // A metadata row for the mint means the token is still known, so the call must close nothing and
  // report zero rather than an error.
  run("INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES ('Known', 'u', 1)");
  EXPECT_EQ(db_->close_trades_of_deleted_token("Known").value(), 0u);
  EXPECT_EQ(column("e", "status"), "'open'");
  // This call takes no close date, so the stored one can only be bounded from below by reading the
  // synced clock first.
  const std::int64_t before = runtime::synced_now_ms();
  EXPECT_EQ(db_->close_trades_of_deleted_token("Deleted").value(), 1u);
  EXPECT_EQ(value("SELECT status || '|' || close_reason || '|' || sell_price || '|' || current_price FROM trades "
                  "WHERE id = 'd'"),
            "'closed|token_deleted|0.04|0.04'");
  EXPECT_GE(std::stoll(column("d", "close_date")), before);
}

// A close that left net_pnl at its inserted 0.0 would count the trade as
// breakeven in every statistic.
TEST_F(TradeCloses, EveryCloseWritesTheNetProfitAfterFees) {
  // Every entry closes the same trade of 1.0 SOL with fees of 0.01. A sale at 0.02 earns 1.0 and
  // nets 0.99; a removed token loses 1.0 and nets -1.01, so the fees deepen a loss.
  const struct {
    const char* name;
    std::function<bool(Database&)> close;
    const char* expected_net;
  } cases[] = {
      {"by id", [](Database& db) { return db.close_trade_by_id("t", 0.02, 7000, "x").ok(); }, "0.99"},
      {"by mint", [](Database& db) { return db.close_open_trade_by_mint_with_snapshot("M", 0.02, 7000, std::nullopt).ok(); },
       "0.99"},
      {"by mint with reason",
       [](Database& db) { return db.close_trade_with_snapshot_and_reason("M", 0.02, 7000, std::nullopt, "r").ok(); },
       "0.99"},
      {"token removed", [](Database& db) { return db.force_close_trades_token_removed("M", 7000).ok(); }, "-1.01"},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", {{"mint", "'M'"}, {"total_fees_sol", "0.01"}});
    ASSERT_TRUE(c.close(*db_)) << c.name;
    // Rounding to ten places keeps binary floating-point noise out of the text comparison.
    EXPECT_EQ(value("SELECT round(net_pnl, 10) FROM trades WHERE id = 't'"), c.expected_net) << c.name;
  }
}

// The limit lies between 59 and 61 seconds of age, and partial trades count as open. The younger
// trade has one second to spare before the call reads the clock, so a long pause here could make
// it stale as well.
TEST_F(TradeCloses, StaleOpenTrades) {
  const std::int64_t now = runtime::synced_now_ms();
  insert_trade("59s", {{"open_date", std::to_string(now - 59'000)}});
  insert_trade("61s-partial", {{"open_date", std::to_string(now - 61'000)}, {"status", "'partial'"}});
  insert_trade("61s-closed", {{"open_date", std::to_string(now - 61'000)}, {"status", "'closed'"}});
  EXPECT_THAT(db_->get_stale_open_trade_ids().value(), ElementsAre("61s-partial"));
}

// The argument lists the mints that are still active, and open or partial trades of other mints
// are closed at their stored current price.
TEST_F(TradeCloses, InactiveTokensAtTheirLastPrice) {
  insert_trade("active", {{"mint", "'Active'"}});
  // Partly sold: its steps' figures are what it made, and stay.
  insert_trade("gain", {{"mint", "'Quiet'"}, {"amount_sol", "1.0"}, {"buy_price", "0.000001"},
                        {"current_price", "0.0000015"}, {"max_change_pct", "80.0"}, {"total_fees_sol", "0.01"},
                        {"remaining_token_amount", "5.0"}, {"status", "'partial'"}, {"realized_pnl", "0.2"},
                        {"net_pnl", "0.19"}, {"sell_price", "0.0000012"}, {"change_pct", "20.0"},
                        {"final_pnl", "0.2"}, {"final_change_pct", "20.0"}, {"final_max_change_pct", "60.0"}});
  // The lower-case mint differs from "Active" only by case and is still closed, so mints must be
  // compared exactly. A price of 0.0 is a valid last price and costs the full 1.0 SOL.
  insert_trade("wiped", {{"mint", "'active'"}, {"amount_sol", "1.0"}, {"current_price", "0.0"}});
  insert_trade("zero-buy", {{"mint", "'Quiet'"}, {"buy_price", "0.0"}, {"current_price", "0.5"}});
  insert_trade("closed", {{"mint", "'Quiet'"}, {"status", "'closed'"}, {"pnl", "0.3"}});
  auto closed = db_->auto_close_blocked_trades({"Active"});
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_THAT(*closed, UnorderedElementsAre("gain", "wiped", "zero-buy"));
  EXPECT_EQ(column("active", "status"), "'open'");
  // Only pnl is worked out from the last price: 0.0000015 against 0.000001 is a gain of half, or
  // 0.5 on 1.0 SOL. The sell price, realized, net and final figures keep what the partial sales
  // had stored.
  EXPECT_EQ(value("SELECT status || '|' || sell_price || '|' || current_price || '|' || change_pct || '|' || pnl || "
                  "'|' || realized_pnl || '|' || net_pnl || '|' || final_change_pct || '|' || final_pnl || '|' || "
                  "final_max_change_pct || '|' || close_reason || '|' || remaining_token_amount "
                  "FROM trades WHERE id = 'gain'"),
            "'closed|1.2e-06|1.5e-06|20.0|0.5|0.2|0.19|20.0|0.2|60.0|auto_closed_radar_inactive|5.0'");
  EXPECT_GT(std::stoll(column("gain", "close_date")), 0);
  EXPECT_EQ(value("SELECT pnl FROM trades WHERE id = 'wiped'"), "-1.0");
  EXPECT_EQ(value("SELECT pnl FROM trades WHERE id = 'zero-buy'"), "0.0");
  EXPECT_EQ(column("closed", "pnl"), "0.3");
  // An empty list means that no mint is active, so the one trade still open is closed. The second
  // call finds nothing left and returns an empty list, not an error.
  EXPECT_THAT(db_->auto_close_blocked_trades({}).value(), ElementsAre("active"));
  EXPECT_THAT(db_->auto_close_blocked_trades({}).value(), IsEmpty());
}

// One row that can't be read fails the whole call. The trade "fine" could have been closed by
// itself, but it must stay open, so callers never face a half-finished batch.
TEST_F(TradeCloses, AnUnreadableCandidateClosesNothing) {
  insert_trade("fine", {{"mint", "'Quiet'"}});
  insert_trade("no-price", {{"mint", "'Quiet'"}, {"current_price", "NULL"}});
  auto raw = raw_connection(path_);
  const auto before = all_rows(raw);
  auto closed = db_->auto_close_blocked_trades({});
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "Invalid column type Null at index: 4, name: current_price");
  EXPECT_EQ(all_rows(raw), before);
}

}  // namespace
}  // namespace quorvel::database
