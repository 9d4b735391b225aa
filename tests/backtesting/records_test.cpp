#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backtesting/backtest_result.hpp"
#include "backtesting/optimization_params.hpp"
#include "backtesting/result_csv.hpp"
#include "utils/json/convert.hpp"

namespace quorvel::backtesting {
namespace {

using nlohmann::json;

TEST(BacktestRecordsTest, ParamsTakeAnIntegerStepAsADoubleAndTheArrayForm) {
  json object = json::object();
  json array = json::array();
  const char* keys[] = {"entry_score",   "bundle_threshold", "bundle_timeframe_ms", "take_profit",
                        "stop_loss",     "min_liquidity",    "min_volume_24h",      "min_buy_sell_ratio"};
  int n = 1;
  for (const char* key : keys) {
    for (const char* end : {"_min", "_max", "_step"}) {
      object[std::string(key) + end] = n;
      array.push_back(n++);
    }
  }
  const runtime::Result<OptimizationParams> from_object = OptimizationParams::from_value(object);
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  EXPECT_EQ(from_object->entry_score_step, 3.0);
  EXPECT_EQ(from_object->bundle_timeframe_ms_step, 9);
  EXPECT_EQ(from_object->min_buy_sell_ratio_step, 24.0);
  const runtime::Result<OptimizationParams> from_array = OptimizationParams::from_value(array);
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(*from_array, *from_object);
}

// Declaration order, integers as integers, a number that is not finite as null.
TEST(BacktestRecordsTest, ResultWrittenInDeclarationOrder) {
  BacktestResult r;
  r.config.entry_score = 40;
  r.total_trades = 2;
  r.sharpe_ratio = std::numeric_limits<double>::quiet_NaN();
  r.profit_factor = std::numeric_limits<double>::infinity();
  r.average_hold_time_ms = -5;
  r.tokens_traded = {"A"};
  const std::string text = utils::json::to_text(r);
  EXPECT_EQ(text.substr(text.find("},") + 1),
            R"(,"total_trades":2,"winning_trades":0,"losing_trades":0,"win_rate":0.0,"total_pnl":0.0,)"
            R"("average_pnl":0.0,"max_drawdown":0.0,"sharpe_ratio":null,"profit_factor":null,"average_win":0.0,)"
            R"("average_loss":0.0,"largest_win":0.0,"largest_loss":0.0,"average_hold_time_ms":-5,)"
            R"("tokens_traded":["A"]})");
  EXPECT_EQ(text.rfind(R"({"config":{"entry_score":40.0,"bundle_threshold":5,)", 0), 0u);

  // The array form, its configuration in either form.
  json array = json::array({json::array({40, 5, 5000, 0, 0, 0, 0, 0}), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -5,
                            json::array({"A"})});
  const runtime::Result<BacktestResult> back = BacktestResult::from_value(array);
  ASSERT_TRUE(back.ok()) << back.error();
  r.sharpe_ratio = r.profit_factor = 0;
  EXPECT_EQ(*back, r);
}

BacktestResult row(StrategyConfig config, std::uint64_t trades, double win_rate, std::array<double, 5> figures) {
  BacktestResult r;
  r.config = config;
  r.total_trades = trades;
  r.win_rate = win_rate;
  r.total_pnl = figures[0];
  r.average_pnl = figures[1];
  r.max_drawdown = figures[2];
  r.sharpe_ratio = figures[3];
  r.profit_factor = figures[4];
  return r;
}

TEST(BacktestRecordsTest, CsvForms) {
  const std::string header =
      "entry_score,bundle_threshold,bundle_timeframe_ms,take_profit_pct,stop_loss_pct,min_liquidity_usd,"
      "min_volume_24h,min_buy_sell_ratio,total_trades,win_rate,total_pnl,average_pnl,max_drawdown,sharpe_ratio,"
      "profit_factor\n";
  ASSERT_EQ(header.size(), 215u);
  EXPECT_EQ(results_csv({}), header);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    BacktestResult result;
    std::string line;
  };
  const std::vector<Case> cases = {
      {row({40, 5, 1000, 0.1 + 0.1 + 0.1, 1e-7, -0.0, 1e21, 1.5}, 7, 66.666, {0.123456, 1.5, -0.25, 0.03125, 0.09375}),
       "40,5,1000,0.30000000000000004,0.0000001,-0,1000000000000000000000,1.5,7,66.67,0.1235,1.5000,-0.2500,0.0312,"
       "0.0938\n"},
      {row({0.5, 0, -20, 60, 0, 0, 0, 0}, 0, 100, {0.125, 0.375, 0, 0, 0}), "0.5,0,-20,60,0,0,0,0,0,100.00,"
                                                                            "0.1250,0.3750,0.0000,0.0000,0.0000\n"},
      {row({0, 0, 0, 0, 0, 0, 0, 0}, 1, 0.125, {0.46875, nan, inf, -inf, 0}),
       "0,0,0,0,0,0,0,0,1,0.12,0.4688,NaN,inf,-inf,0.0000\n"},
      {row({nan, 0, 0, inf, -inf, 0, 0, 0}, 0, 0.375, {0, 0, 0, 0, 0}), "NaN,0,0,inf,-inf,0,0,0,0,0.38,0.0000,"
                                                                        "0.0000,0.0000,0.0000,0.0000\n"},
  };
  std::vector<BacktestResult> all;
  std::string expected = header;
  for (const Case& c : cases) {
    EXPECT_EQ(results_csv({c.result}), header + c.line);
    all.push_back(c.result);
    expected += c.line;
  }
  EXPECT_EQ(results_csv(all), expected);
}

}  // namespace
}  // namespace quorvel::backtesting
