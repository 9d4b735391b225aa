/*
 * Checks the commands that report profit and loss: live totals over the stored trades, the gap
 * between stored and exact percentages, and the exact result of one closed trade. The tests write
 * trade rows through the fixture, call a command by its name and compare the JSON that comes back
 * under ok or err. Exact figures are worked out from the raw swap answers stored with a trade,
 * estimates are read from its columns, so small helpers build those answers as text for SQL.
 */
#include <future>

#include <gmock/gmock.h>

#include "trade_data_fixture.hpp"

namespace quorvel::commands::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// Stored swap answers: what the buy spent and the sell brought, in lamports.
std::string buy_answer(const char* spent) {
  return json{{"details", {{"execution", {{"totalInputAmount", spent}}}}}}.dump();
}
// The amount sits under another key than in a buy answer, though at the same depth.
std::string sell_answer(const char* received) {
  return json{{"details", {{"execution", {{"outputAmountResult", received}}}}}}.dump();
}
// Nothing inside the text is escaped, so it must not contain a single quote itself.
std::string literal(const std::string& text) { return "'" + text + "'"; }

// A closed real trade whose swap answers give exactly `exact_pct` against the
// stored `change_pct`.
::quorvel::testing::Columns real_closed(const char* spent, const char* received, const char* change_pct) {
  // The values are pieces of SQL, which is why text carries its own quotes and change_pct does
  // not. Spending 100000000 and receiving 120000000 makes an exact gain of 20 %.
  return {{"status", "'closed'"},
          {"mode", "'real'"},
          {"change_pct", change_pct},
          {"buy_response_raw", literal(buy_answer(spent))},
          {"sell_response_raw", literal(sell_answer(received))}};
}

class PnlStatistics : public TradeDataCommandsTest {
 protected:
  // Captures standard output around the call, both to keep the test log short and to let a test
  // check the text. Each call overwrites printed.
  json quiet_call(const std::string& command, json args = json::object()) {
    ::testing::internal::CaptureStdout();
    json answer = call(command, std::move(args));
    printed = ::testing::internal::GetCapturedStdout();
    return answer;
  }
  std::string printed;
};

TEST_F(PnlStatistics, LiveTotalsAreSummedByTheDatabase) {
  EXPECT_EQ(call("get_live_pnl_stats"), ok({{"timestamp", kNow},
                                            {"total_pnl", 0.0},
                                            {"total_realized_pnl", 0.0},
                                            {"total_unrealized_pnl", 0.0}}));
  // Without a net_pnl the total falls back to realized_pnl, here 0.5. The next row has both, and
  // its 0.4 must win over the 9.0.
  insert_trade("closed-realized", {{"status", "'closed'"}, {"net_pnl", "NULL"}, {"realized_pnl", "0.5"}});
  insert_trade("closed-net", {{"status", "'closed'"}, {"net_pnl", "0.4"}, {"realized_pnl", "9.0"}});
  // As the take-profit steps leave it: net_pnl still the column's 0.0, pnl
  // the 0.25 realised plus 0.125 on the tokens still held.
  insert_trade("partial", {{"status", "'partial'"}, {"realized_pnl", "0.25"}, {"pnl", "0.375"}});
  insert_trade("open", {{"pnl", "-0.5"}});
  const json answer = call("get_live_pnl_stats").at("ok");
  // The partial trade counts on both sides: its 0.25 is realised, and the rest of its pnl, 0.375 -
  // 0.25 = 0.125, is unrealised.
  EXPECT_DOUBLE_EQ(answer.at("total_realized_pnl").get<double>(), 0.5 + 0.4 + 0.25);
  EXPECT_DOUBLE_EQ(answer.at("total_unrealized_pnl").get<double>(), 0.125 - 0.5);
  EXPECT_DOUBLE_EQ(answer.at("total_pnl").get<double>(), 1.15 - 0.375);
  EXPECT_EQ(answer.at("timestamp"), kNow);
}

TEST_F(PnlStatistics, TwoLiveTotalsAtOnceReadTheSameFigures) {
  insert_trade("closed", {{"status", "'closed'"}, {"net_pnl", "0.4"}});
  // The async policy forces a second thread; a deferred call would run only at get() and the two
  // would not overlap.
  auto first = std::async(std::launch::async, [this] { return call("get_live_pnl_stats"); });
  const json second = call("get_live_pnl_stats");
  EXPECT_EQ(first.get(), second);
  EXPECT_EQ(second.at("ok").at("total_realized_pnl"), 0.4);
}

TEST_F(PnlStatistics, AccuracyComparesOnlyClosedTradesWithBothAnswers) {
  EXPECT_EQ(call("analyze_pnl_accuracy"), ok({{"average_difference_pct", 0.0},
                                              {"max_difference_pct", 0.0},
                                              {"max_difference_trade_id", ""},
                                              {"total_closed_trades", 0},
                                              {"with_exact_data", 0},
                                              {"without_exact_data", 0}}));
  // Exact 20 % each; stored 17.5 % twice (a tie), 20 % once (no difference).
  insert_trade("first", real_closed("100000000", "120000000", "17.5"));
  // Same gap as the trade before it, 20 - 17.5 = 2.5 points, to see which of two equal trades is
  // named as the largest.
  insert_trade("second", real_closed("100000000", "120000000", "17.5"));
  insert_trade("exact", real_closed("100000000", "120000000", "20.0"));
  insert_trade("simulated", {{"status", "'closed'"}, {"change_pct", "3.0"}});
  insert_trade("unreadable", {{"status", "'closed'"}, {"buy_response_raw", "'not json'"},
                              {"sell_response_raw", literal(sell_answer("1"))}});
  insert_trade("other-case", real_closed("100000000", "200000000", "0.0"));
  // The status is compared with its case, so this row is not counted as closed. Its gap of 100
  // points would take over the maximum if it were.
  sql("UPDATE trades SET status = 'Closed' WHERE id = 'other-case'");
  insert_trade("partial", real_closed("100000000", "200000000", "0.0"));
  sql("UPDATE trades SET status = 'partial' WHERE id = 'partial'");
  // list_trades gives the newest first within a status.
  sql("UPDATE trades SET open_date = 3000 WHERE id = 'first'; UPDATE trades SET open_date = 2000 WHERE id = 'second'");

  const json answer = quiet_call("analyze_pnl_accuracy").at("ok");
  // The five are first, second, exact, simulated and unreadable. The last two have no usable pair
  // of answers and make up the count without exact data.
  EXPECT_EQ(answer.at("total_closed_trades"), 5);
  EXPECT_EQ(answer.at("with_exact_data"), 3);
  EXPECT_EQ(answer.at("without_exact_data"), 2);
  EXPECT_NEAR(answer.at("max_difference_pct").get<double>(), 2.5, 1e-9);
  // The newer trade is looked at first, and an equal gap does not replace the one already found.
  EXPECT_EQ(answer.at("max_difference_trade_id"), "first");
  // The trade without a difference still counts in the divisor: (2.5 + 2.5 + 0) / 3.
  EXPECT_NEAR(answer.at("average_difference_pct").get<double>(), 5.0 / 3.0, 1e-9);
}

TEST_F(PnlStatistics, ExactProfitOfOneClosedTrade) {
  struct Refusal {
    const char* id;
    const char* text;
  };
  insert_trade("partial", {{"status", "'partial'"}});
  for (const Refusal& r : {Refusal{"missing", "Trade not found"}, Refusal{"partial", "Trade is not closed yet"}}) {
    EXPECT_EQ(call("get_exact_pnl_for_trade", {{"tradeId", r.id}}), err(r.text)) << r.id;
  }

  insert_trade("simulated", {{"status", "'closed'"}, {"pnl", "0.2"}, {"change_pct", "20.0"}});
  // Compared as text, which also fixes the order of the keys and requires the unknown figures to
  // be sent as null, not left out.
  EXPECT_EQ(text("get_exact_pnl_for_trade", {{"tradeId", "simulated"}}),
            R"({"trade_id":"simulated","has_exact_data":false,"exact_pnl_sol":null,"exact_pnl_pct":null,)"
            R"("estimated_pnl_sol":0.2,"estimated_pnl_pct":20.0,"sol_spent":null,"sol_received":null,)"
            R"("difference_pct":null})");

  // An estimate of 0 divides by 0.01: exact 1.5 % reads as 15000 %.
  insert_trade("zero-estimate", real_closed("1000000000", "1015000000", "0.0"));
  const json exact = quiet_call("get_exact_pnl_for_trade", {{"tradeId", "zero-estimate"}}).at("ok");
  EXPECT_EQ(exact.at("has_exact_data"), true);
  EXPECT_NEAR(exact.at("exact_pnl_pct").get<double>(), 1.5, 1e-9);
  EXPECT_NEAR(exact.at("exact_pnl_sol").get<double>(), 0.015, 1e-12);
  EXPECT_NEAR(exact.at("difference_pct").get<double>(), 15000.0, 1e-6);
  EXPECT_EQ(exact.at("sol_spent"), 1.0);
  EXPECT_EQ(exact.at("sol_received"), 1.015);
  EXPECT_THAT(printed, HasSubstr("📊 [EXACT-PNL] Trade zero-estimate: Exact="));

  // Valid JSON this time, but without the execution details. The command still answers ok, and the
  // reason appears only in the printed warning.
  insert_trade("unreadable", {{"status", "'closed'"}, {"buy_response_raw", "'{}'"},
                              {"sell_response_raw", literal(sell_answer("1"))}});
  EXPECT_EQ(quiet_call("get_exact_pnl_for_trade", {{"tradeId", "unreadable"}}).at("ok").at("has_exact_data"), false);
  EXPECT_THAT(printed, StartsWith("⚠️ [EXACT-PNL] Failed to calculate exact P&L for unreadable: "));
}

}  // namespace
}  // namespace quorvel::commands::testing
