/*
 * Checks the portfolio records without a database: their two JSON encodings, the summary made from
 * one trade, the drawdown figure and the mint read from a trade id. to_json() writes members in a
 * fixed order, while serialize() gives a value whose keys come out sorted, so the encoding tests
 * compare exact text from both. The trades that the summary and drawdown tests vary come from one
 * small builder.
 */
#include "stats/portfolio_stats.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::stats {
namespace {

// The open date is fixed at 1000 ms, so a close at 91000 means 90000 ms, or 1.5 minutes.
records::TradeRecord trade(const std::string& id, double amount, double pnl, std::optional<std::int64_t> close_date) {
  records::TradeRecord t;
  t.id = id;
  t.symbol = "SYM";
  t.amountSOL = amount;
  t.pnl = pnl;
  t.openDate = 1000;
  t.closeDate = close_date;
  return t;
}

TEST(PortfolioStatsEncodings, AnEmptyRecordWritesEveryMember) {
  const PortfolioStats empty;
  // The whole text is compared, so adding, renaming or moving a member fails here. Absent best and
  // worst trades are written as null, not left out.
  EXPECT_EQ(empty.to_json(),
            R"({"total_trades":0,"open_trades":0,"partial_trades":0,"closed_trades":0,"total_realized_pnl":0.0,)"
            R"("total_unrealized_pnl":0.0,"total_pnl":0.0,"current_balance_sol":0.0,"initial_balance_sol":0.0,)"
            R"("total_fees_sol":0.0,"estimated_fees_sol":0.0,"wins":0,"losses":0,"win_rate":0.0,"profit_factor":0.0,)"
            R"("max_drawdown":0.0,"total_volume_sol":0.0,"average_trade_duration_minutes":0.0,)"
            R"("average_win_amount":0.0,"average_loss_amount":0.0,"strategy_performance":{},)"
            R"("portfolio_evolution":[],"best_trade":null,"worst_trade":null,"calculated_at":0,"trades_included":0})");
  EXPECT_EQ(empty.serialize().dump(),
            R"({"average_loss_amount":0.0,"average_trade_duration_minutes":0.0,"average_win_amount":0.0,)"
            R"("best_trade":null,"calculated_at":0,"closed_trades":0,"current_balance_sol":0.0,)"
            R"("estimated_fees_sol":0.0,"initial_balance_sol":0.0,"losses":0,"max_drawdown":0.0,"open_trades":0,)"
            R"("partial_trades":0,"portfolio_evolution":[],"profit_factor":0.0,"strategy_performance":{},)"
            R"("total_fees_sol":0.0,"total_pnl":0.0,"total_realized_pnl":0.0,"total_trades":0,)"
            R"("total_unrealized_pnl":0.0,"total_volume_sol":0.0,"trades_included":0,"win_rate":0.0,"wins":0,)"
            R"("worst_trade":null})");
}

// JSON has no NaN or infinity, so both encodings write null for them. A double of 2.0 keeps its
// fraction while the integer 2 has none, so the two kinds stay distinct in the text.
TEST(PortfolioStatsEncodings, NonFiniteFiguresAreNullAndWholeDoublesKeepTheirFraction) {
  PortfolioStats s;
  s.win_rate = std::nan("");
  s.profit_factor = std::numeric_limits<double>::infinity();
  s.max_drawdown = -std::numeric_limits<double>::infinity();
  s.total_pnl = 2.0;
  s.wins = 2;
  const std::string text = s.to_json();
  EXPECT_THAT(text, ::testing::HasSubstr(R"("total_pnl":2.0,)"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("wins":2,)"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("win_rate":null,"profit_factor":null,"max_drawdown":null,)"));
  const nlohmann::json value = s.serialize();
  EXPECT_TRUE(value["win_rate"].is_null());
  EXPECT_TRUE(value["profit_factor"].is_null());
  EXPECT_TRUE(value["max_drawdown"].is_null());
  EXPECT_EQ(value["total_pnl"].dump(), "2.0");
}

TEST(PortfolioStatsEncodings, NestedRecordsKeepTheirOrderInTextAndSortInValues) {
  PortfolioStats s;
  s.best_trade = map_stats_row(trade("t1", 0.5, 0.1, 91'000));
  // rsi is added first, so finding bollinger ahead of it below shows order by name, not by
  // insertion.
  s.strategy_performance["rsi"].strategy_name = "rsi";
  s.strategy_performance["bollinger"].strategy_name = "bollinger";
  PortfolioPoint point;
  point.trade_id = "initial";
  s.portfolio_evolution.push_back(point);

  const std::string text = s.to_json();
  EXPECT_THAT(text, ::testing::HasSubstr(R"("best_trade":{"id":"t1","symbol":"SYM","pnl":0.1,"pnl_percent":20.0,)"
                                         R"("duration_minutes":1.5,"strategy":"default","open_date":1000,)"
                                         R"("close_date":91000})"));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("portfolio_evolution":[{"timestamp":0,"cumulative_pnl":0.0,)"
                                         R"("portfolio_value":0.0,"trade_count":0,"trade_id":"initial",)"
                                         R"("mint_address":"","token_symbol":null,"token_name":null,)"
                                         R"("token_image":null,"trade_pnl":0.0}])"));

  const std::string value = s.serialize().dump();
  EXPECT_THAT(value, ::testing::HasSubstr(R"("best_trade":{"close_date":91000,"duration_minutes":1.5,"id":"t1",)"
                                          R"("open_date":1000,"pnl":0.1,"pnl_percent":20.0,"strategy":"default",)"
                                          R"("symbol":"SYM"})"));
  EXPECT_THAT(value, ::testing::HasSubstr(R"("strategy_performance":{"bollinger":{"average_duration_minutes":0.0,)"));
  EXPECT_LT(value.find("\"bollinger\""), value.find("\"rsi\""));
}

TEST(MapStatsRow, PercentDurationAndStrategy) {
  struct Case {
    const char* name;
    double amount;
    std::optional<std::int64_t> close;
    std::optional<std::string> strategy;
    double pnl_percent;
    double duration;
    const char* shown_strategy;
  };
  // The percentage is pnl over amount, 0.1 / 0.5 * 100 = 20, and it is 0 unless the amount is
  // above zero, which covers NaN as well. Without a close date the duration is 0, and a missing
  // strategy shows as "default".
  const Case cases[] = {
      {"half a SOL", 0.5, 91'000, "rsi", 20.0, 1.5, "rsi"},
      {"nothing invested", 0.0, 91'000, std::nullopt, 0.0, 1.5, "default"},
      {"negative amount", -1.0, std::nullopt, "", 0.0, 0.0, ""},
      {"NaN amount", std::nan(""), std::nullopt, std::nullopt, 0.0, 0.0, "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    records::TradeRecord t = trade("t", c.amount, 0.1, c.close);
    t.strategy = c.strategy;
    const TradeSummary s = map_stats_row(t);
    EXPECT_DOUBLE_EQ(s.pnl_percent, c.pnl_percent);
    EXPECT_DOUBLE_EQ(s.duration_minutes, c.duration);
    EXPECT_EQ(s.strategy, c.shown_strategy);
    EXPECT_EQ(s.close_date, c.close);
  }
}

// Without a given balance the sum of the amounts is the capital, and the curve starts there with
// that value as its first peak. One loss of 0.25 on an amount of 1.0 therefore falls from 1.0 to
// 0.75, or 25%.
TEST(CalculateMaxDrawdown, FallsFromTheRunningPeakInClosingOrder) {
  struct Case {
    const char* name;
    std::vector<records::TradeRecord> trades;
    double expected;
  };
  // In "undated first" the value drops from 2.0 to 1.0, 50%; with the dated gain first it would
  // drop from 3.0 to 2.0, a third. In "amounts cancel out" 1.0 - 1.0 is 0, so the capital is 10
  // and the loss of 5 is 50%. In "no capital" the curve runs -1, 1, 0.5 and loses half of its peak
  // of 1.
  const Case cases[] = {
      {"none", {}, 0.0},
      {"one loss", {trade("a", 1.0, -0.25, 1000)}, 25.0},
      {"one gain", {trade("a", 1.0, 0.25, 1000)}, 0.0},
      // Capital 2.0: the earlier loss takes the value to 1.7 below the peak of 2.0.
      {"listed newest first", {trade("b", 1.0, 0.5, 2000), trade("a", 1.0, -0.3, 1000)}, 15.0},
      {"listed oldest first", {trade("a", 1.0, -0.3, 1000), trade("b", 1.0, 0.5, 2000)}, 15.0},
      // Equal close dates go by id: "a" (+1) before "b" (-1) falls from 3 to 2.
      {"same close date", {trade("b", 1.0, -1.0, 1000), trade("a", 1.0, 1.0, 1000)}, 100.0 / 3.0},
      // No close date sorts first, before every dated trade.
      {"undated first", {trade("d", 1.0, 1.0, 5), trade("u", 1.0, -1.0, std::nullopt)}, 50.0},
      // Ten times the first amount stands in when the sum is not positive.
      {"amounts cancel out", {trade("a", 1.0, -5.0, 1), trade("b", -1.0, 0.0, 2)}, 50.0},
      // With no capital at all, nothing counts until the curve rises above 0.
      {"no capital", {trade("a", 0.0, -1.0, 1), trade("b", 0.0, 2.0, 2), trade("c", 0.0, -0.5, 3)}, 50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TradeRefs refs(c.trades.begin(), c.trades.end());
    EXPECT_NEAR(calculate_max_drawdown(refs), c.expected, 1e-9);
  }
  // A known balance is the capital: 10 + 0.5 then 10.5 - 0.3 falls 0.3 from
  // 10.5 (the loss closed later here); a balance of 0 falls back to the estimate.
  const std::vector<records::TradeRecord> on_balance = {trade("a", 1.0, 0.5, 1000), trade("b", 1.0, -0.3, 2000)};
  const TradeRefs refs(on_balance.begin(), on_balance.end());
  EXPECT_NEAR(calculate_max_drawdown(refs, 10.0), 0.3 / 10.5 * 100.0, 1e-9);
  // The estimate is 1.0 + 1.0 = 2.0, so the peak is 2.5 and the fall 12%; against the known
  // balance of 10 the same loss is about 2.9%.
  EXPECT_NEAR(calculate_max_drawdown(refs, 0.0), 0.3 / 2.5 * 100.0, 1e-9);
}

TEST(MintFromTradeId, PicksThePartBySeparators) {
  // With three or more hyphen parts a "sim" id gives the second, so "sim-A-B-C" gives "A".
  // Otherwise the text before the last underscore is taken: "a_b_c" gives "a_b", and "sim-A_B",
  // having too few hyphens, gives "sim-A".
  const std::pair<const char*, const char*> cases[] = {
      {"sim-ABC-17", "ABC"}, {"sim-A-B-C", "A"}, {"sim-ABC", ""},   {"sim--5", ""},      {"sim-A_B", "sim-A"},
      {"trade_17", "trade"}, {"a_b_c", "a_b"},   {"_x", ""},        {"real-ABC-17", ""}, {"", ""},
  };
  for (const auto& [id, mint] : cases) EXPECT_EQ(mint_from_trade_id(id), mint) << id;
}

}  // namespace
}  // namespace quorvel::stats
