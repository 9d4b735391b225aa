/*
 * Tests closing a trade: the columns written, the cancelled profit steps, the JSON snapshot, the
 * printed report and the refusals. Each test inserts a trade with raw SQL values, calls
 * close_trade through the fixture, then reads the row back. A close is all or nothing, so the
 * failure tests compare every row before and after. The snapshot and the scores at sell also
 * depend on whether a token cache is registered when the close runs.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "database/sell_snapshot.hpp"
#include "fake_token_cache.hpp"
#include "runtime/synced_clock.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::StartsWith;

// A quoted SQL literal, ready to be placed in an INSERT. Its four steps are two "pending", one
// already executed, and one "Pending" whose capital letter matters to the cancelling.
constexpr const char* kThreeSteps =
    R"('[{"id":"a","profit_pct_target":10,"sell_percentage":50,"status":"pending"},)"
    R"({"id":"b","profit_pct_target":20,"sell_percentage":50,"status":"executed","sell_token_amount":5.0},)"
    R"({"id":"c","profit_pct_target":30,"sell_percentage":50,"status":"Pending"},)"
    R"({"id":"d","profit_pct_target":40,"sell_percentage":50,"status":"pending"}]')";

// The arguments of one close with workable defaults, so a test changes just the ones it is about.
// The net result agrees with the others: 0.2 - 0.002 = 0.198.
struct Sale {
  double sell_price = 0.012;
  double change_pct = 20.0;
  double pnl = 0.2;
  std::string reason = "stop_loss triggered";
  std::optional<std::string> fees = std::string(R"({"total_fees_sol":0.002})");
  double effective_sell_price = 0.0119;
  double total_fees_sol = 0.002;
  double net_pnl = 0.198;
  std::optional<std::string> raw = std::string("{}");
};

class TradeClose : public TradeDatabase {
 protected:
  runtime::Status close(const std::string& id, const Sale& s = {}) {
    return db_->close_trade(id, s.sell_price, s.change_pct, s.pnl, s.reason, s.fees, s.effective_sell_price,
                            s.total_fees_sol, s.net_pnl, s.raw);
  }
  // The report lines printed by one close.
  std::vector<std::string> close_and_report(const std::string& id, const Sale& s, runtime::Status* outcome = nullptr) {
    ::testing::internal::CaptureStdout();
    runtime::Status st = close(id, s);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (outcome) *outcome = st;
    // The close must succeed even when the caller asks for the outcome, so tests of failing closes
    // call close() directly.
    EXPECT_TRUE(st.ok()) << st.error();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass takes the text up to the next newline. Output after the last newline would be
    // dropped, so a report line must end with one to be seen.
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(out.substr(start, nl - start));
    }
    return lines;
  }
  nlohmann::json snapshot(const std::string& id) { return json_column(id, "sell_snapshot"); }
};

TEST_F(TradeClose, WritesTheSaleCancelsPendingStepsAndKeepsASnapshot) {
  insert_trade("t", {{"steps_json", kThreeSteps},
                     {"image", "'img.png'"},
                     {"max_change_pct", "12.5"},
                     {"remaining_token_amount", "40.0"},
                     {"realized_pnl", "0.1"},
                     {"current_price", "0.011"}});
  Sale sale;
  // Below the stored maximum of 12.5, so final_max_change_pct must keep 12.5 while
  // final_change_pct becomes 8.0.
  sale.change_pct = 8.0;
  close_and_report("t", sale);
  // The stored realized_pnl of 0.1 is replaced by 0.2, not added to, while the remaining amount,
  // current price and running maximum stay as inserted. The last two columns need quote(), because
  // joining a plain NULL with || would turn the whole result into NULL.
  EXPECT_EQ(value("SELECT status || '|' || sell_price || '|' || pnl || '|' || realized_pnl || '|' || final_pnl || "
                  "'|' || change_pct || '|' || final_change_pct || '|' || final_max_change_pct || '|' || "
                  "token_image_url || '|' || close_reason || '|' || sell_fees_breakdown || '|' || "
                  "effective_sell_price || '|' || total_fees_sol || '|' || net_pnl || '|' || sell_response_raw || "
                  "'|' || remaining_token_amount || '|' || total_sold_sol || '|' || current_price || '|' || "
                  "max_change_pct || '|' || quote(comprehensive_score_at_sell) || '|' || quote(macd_signal_at_sell) "
                  "FROM trades WHERE id = 't'"),
            "'closed|0.012|0.2|0.2|0.2|8.0|8.0|12.5|img.png|stop_loss triggered|{\"total_fees_sol\":0.002}|"
            "0.0119|0.002|0.198|{}|40.0|0.0|0.011|12.5|NULL|NULL'");
  // Steps a and d become cancelled; b keeps its executed state and its amount of 5.0, and c stays
  // "Pending" because the match is case-sensitive. The list is written out anew, so whole numbers
  // turn into 10.0 and absent fields into null.
  EXPECT_EQ(column("t", "steps_json"),
            R"('[{"id":"a","profit_pct_target":10.0,"sell_percentage":50.0,"sell_price":null,)"
            R"("sell_amount_sol":null,"sell_token_amount":null,"executed_at":null,"signature":null,)"
            R"("status":"cancelled","step_pnl":null,"step_pnl_pct":null},{"id":"b","profit_pct_target":20.0,)"
            R"("sell_percentage":50.0,"sell_price":null,"sell_amount_sol":null,"sell_token_amount":5.0,)"
            R"("executed_at":null,"signature":null,"status":"executed","step_pnl":null,"step_pnl_pct":null},)"
            R"({"id":"c","profit_pct_target":30.0,"sell_percentage":50.0,"sell_price":null,"sell_amount_sol":null,)"
            R"("sell_token_amount":null,"executed_at":null,"signature":null,"status":"Pending","step_pnl":null,)"
            R"("step_pnl_pct":null},{"id":"d","profit_pct_target":40.0,"sell_percentage":50.0,"sell_price":null,)"
            R"("sell_amount_sol":null,"sell_token_amount":null,"executed_at":null,"signature":null,)"
            R"("status":"cancelled","step_pnl":null,"step_pnl_pct":null}]')");
  auto s = snapshot("t");
  EXPECT_EQ(s["timestamp"].dump(), column("t", "close_date"));
  // The time of closing varies between runs, so it is checked against close_date and removed
  // before the exact comparison.
  s.erase("timestamp");
  EXPECT_EQ(s.dump(),
            R"({"cache_data":null,"price":0.012,"trade_summary":{"close_reason":"stop_loss triggered",)"
            R"("closure_category":"STOP LOSS","final_change_pct":8.0,"final_pnl":0.2}})");
}

TEST_F(TradeClose, ACachedTokenFillsTheSnapshotAndTheScoresAtSell) {
  insert_trade("t", {{"mint", "'Cached'"}});
  CachedToken token = cached_token(64.5, "bullish");
  token.current_price = 0.012;
  token.current_market_cap = 30.0;
  token.candle_indicators = nlohmann::json{{"rsi", {50, 55}}};
  // The key must equal the mint of the trade, and the cache must still be in scope when the close
  // below runs.
  RegisteredTokenCache cache({{"Cached", token}});
  close_and_report("t", {});
  EXPECT_EQ(value("SELECT comprehensive_score_at_sell || '|' || macd_signal_at_sell FROM trades"), "'64.5|bullish'");
  const auto s = snapshot("t");
  // The candle indicators are stored under "debug", beside cache_data and not inside it.
  EXPECT_EQ(s["debug"].dump(), R"({"rsi":[50,55]})");
  EXPECT_EQ(s["cache_data"]["price"], 0.012);
  EXPECT_EQ(s["cache_data"]["current_price"], 0.012);
  EXPECT_EQ(s["cache_data"]["market_cap"], 30.0);
}

TEST_F(TradeClose, FinalHighestChange) {
  // The final maximum is the larger of the stored maximum and the closing change: 12.5 against 8
  // gives 12.5, against 20 gives 20. A NaN change must leave the stored value standing.
  const struct {
    const char* stored;
    double change;
    const char* expected;
  } cases[] = {{"12.5", 8.0, "12.5"}, {"12.5", 20.0, "20.0"}, {"12.5", std::nan(""), "12.5"}};
  for (const auto& c : cases) {
    // Each case gets its own name, such as "12.58.000000", so the id "t" can be used again.
    open_fresh(c.stored + std::to_string(c.change));
    insert_trade("t", {{"max_change_pct", c.stored}});
    Sale sale;
    sale.change_pct = c.change;
    close_and_report("t", sale);
    EXPECT_EQ(column("t", "final_max_change_pct"), c.expected) << c.change;
  }
}

TEST_F(TradeClose, ReportLineForLine) {
  // 1,000,000 ms is 16.67 minutes, reported as 16 whole minutes and 0.3 hours. That leaves 20
  // seconds before the line would read 17 minutes.
  const std::int64_t opened = runtime::synced_now_ms() - 1'000'000;
  const std::string opened_line = "   Opened: " + runtime::format_timestamp_utc(opened);
  // The sign of net_pnl decides the result, not change_pct: with a net of zero, 3.5 % is still
  // printed as 0.00%. A NaN net counts as breakeven. Fees of 0.002 on the 0.5 SOL amount make 0.40
  // %, and zero fees leave out the line altogether.
  const struct {
    const char* name;
    double net_pnl;
    double change_pct;
    double fees;
    std::string reason;
    std::vector<std::string> head;
  } cases[] = {
      {"profit", 0.05, 12.5, 0.002, "Take Profit Completed",
       {"   Result: PROFIT (+0.050000000 SOL, +12.50%)", "   Win! Strategy: TAKE PROFIT",
        "   Fees paid: 0.002000 SOL (0.40% of gross)"}},
      {"loss", -0.02, -3.0, 0.0, "Manual Close (User Action)",
       {"   Result: LOSS (-0.020000000 SOL, -3.00%)", "   Loss. Strategy: MANUAL"}},
      {"breakeven", 0.0, 3.5, 0.0, "",
       {"   Result: BREAKEVEN (0.000000000 SOL, 0.00%)", "   Even. Strategy: OTHER"}},
      {"not a number", std::nan(""), 3.5, 0.0, "auto_closed_radar_inactive",
       {"   Result: BREAKEVEN (0.000000000 SOL, 0.00%)", "   Even. Strategy: AUTOMATED"}},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", {{"open_date", std::to_string(opened)}, {"amount_sol", "0.5"}});
    Sale sale;
    sale.net_pnl = c.net_pnl;
    sale.change_pct = c.change_pct;
    sale.total_fees_sol = c.fees;
    sale.reason = c.reason;
    const auto lines = close_and_report("t", sale);
    // The closing time is taken during the close, so the expected line is built from the stored
    // close_date.
    const std::string closed_line =
        "   Closed: " + runtime::format_timestamp_utc(std::stoll(column("t", "close_date")));
    std::vector<std::string> expected = c.head;
    expected.push_back("   Trade Duration: 16 minutes (0.3 hours)");
    expected.push_back(opened_line);
    expected.push_back(closed_line);
    expected.push_back("────────────────────────────────────────");
    EXPECT_EQ(lines, expected) << c.name;
  }
}

TEST_F(TradeClose, ClosureCategories) {
  // The order of the checks matters: "manual then stop_loss" fits two categories, and stop loss
  // wins. Case matters as well, since "trailing stop" is recognized but "Trailing Stop" falls
  // through to OTHER.
  const std::pair<const char*, const char*> cases[] = {
      {"Take Profit Completed", "TAKE PROFIT"},
      {"Manual Close (User Action)", "MANUAL"},
      {"auto_closed_radar_inactive", "AUTOMATED"},
      {"manual then stop_loss", "STOP LOSS"},
      {"Stop Loss", "STOP LOSS"},
      {"take_profit", "TAKE PROFIT"},
      {"trailing stop", "TRAILING STOP"},
      {"Trailing Stop", "OTHER"},
      {"strategy exit", "AUTOMATED"},
      {"", "OTHER"},
  };
  for (const auto& [reason, category] : cases) EXPECT_EQ(closure_category(reason), category) << reason;
}

TEST_F(TradeClose, OnlyAnOpenTradeIsClosed) {
  insert_trade("closed", {{"status", "'closed'"}, {"close_date", "5000"}, {"pnl", "0.7"}, {"steps_json", kThreeSteps}});
  // The status is compared exactly, so "Open" with a capital is refused just like a closed trade.
  insert_trade("capital", {{"status", "'Open'"}, {"steps_json", kThreeSteps}});
  auto raw = raw_connection(path_);
  const auto before = all_rows(raw);
  ::testing::internal::CaptureStdout();
  runtime::Status again = close("closed");
  runtime::Status capital = close("capital");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Trade closed is not open or partial (status 'closed'); nothing was closed");
  ASSERT_FALSE(capital.ok());
  EXPECT_EQ(capital.error(), "Trade capital is not open or partial (status 'Open'); nothing was closed");
  // A refusal must not touch the steps either, although both trades hold pending ones that a close
  // would cancel.
  EXPECT_EQ(all_rows(raw), before);
  EXPECT_EQ(printed, "");
}

TEST_F(TradeClose, AFailedCloseLeavesTheTradeAsItWas) {
  insert_trade("t", {{"steps_json", kThreeSteps}});
  // The final update fails after the step list was rewritten.
  run("CREATE TRIGGER refuse_close BEFORE UPDATE OF status ON trades BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto raw = raw_connection(path_);
  const auto before = all_rows(raw);
  ::testing::internal::CaptureStdout();
  runtime::Status s = close("t");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "refused");
  EXPECT_EQ(all_rows(raw), before);
  // Nothing is left locked.
  run("DROP TRIGGER refuse_close");
  // The same trade can be closed once the trigger is gone, which shows that the failed attempt
  // ended its transaction.
  close_and_report("t", {});
  EXPECT_EQ(column("t", "status"), "'closed'");
}

TEST_F(TradeClose, Failures) {
  // NULL and broken JSON are both errors. A trade without steps has to store an empty array, as
  // the last test does.
  insert_trade("null-steps", {{"steps_json", "NULL"}});
  insert_trade("bad-steps", {{"steps_json", "'[1'"}});
  auto raw = raw_connection(path_);
  const auto before = all_rows(raw);
  EXPECT_EQ(close("missing").error(), "Query returned no rows");
  EXPECT_EQ(close("null-steps").error(), "Invalid column type Null at index: 0, name: steps_json");
  // Just the prefix is compared, because it names the column and the parser's own message follows.
  EXPECT_THAT(close("bad-steps").error(), StartsWith("steps_json: "));
  EXPECT_EQ(all_rows(raw), before);
}

TEST_F(TradeClose, NoStepsStayNoSteps) {
  insert_trade("t", {{"steps_json", "'[]'"}});
  close_and_report("t", {});
  // The empty list must be written back as an empty array, not as NULL, which a close would
  // reject.
  EXPECT_EQ(column("t", "steps_json"), "'[]'");
}

}  // namespace
}  // namespace quorvel::database
