/*
 * Pins the text that build_ai_advice_prompt makes from a JSON document, and the lines of the three
 * formatters for trades, strategy settings and strategy results. An object with a trades member
 * gives the long memecoin form, even when that member is null, and an object without it gives the
 * shorter summary form. Two tests compare a whole prompt with a stored text, while the others look
 * for fragments or compare formatted lines. The tests share no state, as each builds its own
 * input.
 */
#include "stats/ai_prompt.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>

namespace quorvel::stats {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Returns the whole fixture as one string, line ends included. QUORVEL_TEST_SOURCE_DIR must be set
// in the environment. A file that cannot be opened gives an empty string, so a missing fixture
// appears as a text mismatch and not as a read error.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(std::getenv("QUORVEL_TEST_SOURCE_DIR")) + "/fixtures/ai_prompt/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The percentage is derived from pnl, so 0.2 SOL is shown as 20.0%, and the 12.4 minutes are shown
// as 12min. A null strategy leaves the member out altogether, which the formatter reports as
// manual.
json trade(bool won, double pnl, const char* strategy) {
  json t = {{"is_winner", won}, {"pnl", pnl}, {"pnl_percentage", pnl * 100}, {"duration_minutes", 12.4}};
  if (strategy) t["strategy"] = strategy;
  return t;
}

TEST(BuildAiAdvicePrompt, TheMemecoinFormMatchesItsGoldenText) {
  json data = json::parse(R"({
    "analysis_metadata": {"timeframe_days": 7},
    "global_config": {"buy_amount_sol": 0.05, "max_concurrent_trades": 3, "slippage_percentage": 1,
                      "stop_loss_pct": 25.5, "trailing_stop_enabled": true, "max_age_minutes": 90,
                      "take_profit": {"mode": "sell_all", "sell_all_at_pct": 80.0}, "min_liquidity_usd": 5000.0},
    "strategies": [
      {"name": "rsi", "entry_threshold": 0.65, "take_profit_pct": 40,
       "custom_parameters": {"period": 14, "mode": "fast", "strict": true}},
      {"name": "bollinger", "entry_threshold": 2}
    ]
  })");
  data["trades"] = {trade(true, 0.1234, "rsi"), trade(false, -0.05, nullptr), trade(true, 0.2, "rsi")};
  // Two exit flags on the trade without a strategy let the golden text cover both the fallback
  // name and the choice between exits.
  data["trades"][1]["stop_loss_triggered"] = true;
  data["trades"][1]["take_profit_triggered"] = true;
  data["trades"][2]["manual_exit"] = true;
  EXPECT_EQ(build_ai_advice_prompt(data), golden("memecoin.txt"));
}

TEST(BuildAiAdvicePrompt, TheSummaryFormMatchesItsGoldenText) {
  const json data = json::parse(R"({
    "timeframe_days": 14,
    "overview": {"total_trades": 12, "overall_win_rate": 0.25, "total_realized_pnl": -0.123456,
                 "max_drawdown": 12.34, "profit_factor": 1.005},
    "strategies": [{"current_settings": {"entry_threshold": 0.6, "name": "rsi"}}]
  })");
  EXPECT_EQ(build_ai_advice_prompt(data), golden("summary.txt"));
}

TEST(BuildAiAdvicePrompt, MissingMembersTakeTheirDefaults) {
  const std::string memecoin = build_ai_advice_prompt(json{{"trades", nullptr}});
  // The configuration block prints the missing global_config as null, while the list of settings
  // falls back to a value for each key, such as 5 for slippage_percentage.
  for (const char* part : {"SUMMARY (30 days)\n- Total Trades: 0\n- Win Rate: 0.0%\n- Total P&L: 0.0000 SOL\n"
                           "- Average Trade Duration: 0.0 minutes\n- Strategies Used: 0\n\n"
                           "## CURRENT GLOBAL CONFIGURATION\nnull\n\n"
                           "## STRATEGY CONFIGURATIONS\nNo strategy configurations available\n\n"
                           "## INDIVIDUAL TRADE ANALYSIS\nNo trades available\n\n"
                           "## PERFORMANCE BY STRATEGY\nNo strategy performance data available\n\n",
                           "✅ slippage_percentage (current value: 5)\n",
                           "✅ buy_amount_sol (current value: 0.1)\n",
                           "✅ trailing_stop_enabled (current value: false)\n",
                           "✅ min_liquidity_usd (current value: 10000)\n"}) {
    EXPECT_THAT(memecoin, HasSubstr(part));
  }

  // Win rates are fractions in the input, so 0.25 reads 25.0%. The missing strategies leave an
  // empty object in the settings block.
  const std::string summary = build_ai_advice_prompt(json{{"overview", {{"total_trades", 12}, {"overall_win_rate", 0.25}}}});
  EXPECT_THAT(summary, HasSubstr("Performance (30 days)\n- Total Trades: 12\n- Win Rate: 25.0%\n"
                                 "- Total P&L: 0.0000 SOL\n"));
  EXPECT_THAT(summary, HasSubstr("## Current Strategy Settings\n{}\n\n## Request"));
  // An array has no members to look up, yet it must give the summary with zeros and not throw.
  EXPECT_THAT(build_ai_advice_prompt(json::array()), HasSubstr("- Total Trades: 0\n"));
}

TEST(BuildAiAdvicePrompt, GlobalValuesFollowTheirReadingRules) {
  struct Case {
    json value;
    const char* key;
    const char* shown;
  };
  // max_concurrent_trades takes JSON integers, so 3.5 and the string "3" fall back to 5 while -2
  // is kept as it is. Even 30.0 counts as a fraction for max_age_minutes and gives its default of
  // 120. slippage_percentage takes both kinds of number, 1e-7 is written without an exponent, and
  // text in place of a boolean reads as false.
  const Case cases[] = {
      {3.5, "max_concurrent_trades", "5"},   {"3", "max_concurrent_trades", "5"}, {-2, "max_concurrent_trades", "-2"},
      {1, "slippage_percentage", "1"},       {0.5, "slippage_percentage", "0.5"}, {1e-7, "priority_fee_sol", "0.0000001"},
      {"yes", "score_exit_enabled", "false"}, {30.0, "max_age_minutes", "120"},
  };
  for (const auto& c : cases) {
    const json data = {{"trades", json::array()}, {"global_config", {{c.key, c.value}}}};
    EXPECT_THAT(build_ai_advice_prompt(data), HasSubstr(std::string("✅ ") + c.key + " (current value: " + c.shown + ")"))
        << c.key << " " << c.value.dump();
  }
  const json timeframe = {{"trades", json::array()}, {"analysis_metadata", {{"timeframe_days", 30.0}}}};
  EXPECT_THAT(build_ai_advice_prompt(timeframe), HasSubstr("SUMMARY (30 days)"));
}

TEST(BuildAiAdvicePrompt, OnlyTheLastTenTradesAreListedNewestFirst) {
  json trades = json::array();
  // Trade i earns i / 10000 SOL, so the amount in a line tells which trade it is. The newest one
  // stands last in the input.
  for (int i = 1; i <= 12; ++i) trades.push_back(trade(true, i / 10000.0, "rsi"));
  const std::string prompt = build_ai_advice_prompt(json{{"trades", trades}});
  EXPECT_THAT(prompt, HasSubstr("## INDIVIDUAL TRADE ANALYSIS\n- WIN | Strategy: rsi | Duration: 12min | "
                                "P&L: 0.0012 SOL (0.1%) | Auto Exit\n- WIN | Strategy: rsi | Duration: 12min | "
                                "P&L: 0.0011 SOL"));
  // Trade 3 is the tenth and last line, since the next heading follows it directly. Its 0.03%
  // rounds to 0.0%.
  EXPECT_THAT(prompt, HasSubstr("P&L: 0.0003 SOL (0.0%) | Auto Exit\n\n## PERFORMANCE"));
  EXPECT_THAT(prompt, Not(HasSubstr("P&L: 0.0002 SOL")));
  // The list is cut to ten but the totals are not: 1 + 2 + ... + 12 is 78, hence 0.0078 SOL over
  // twelve trades.
  EXPECT_THAT(prompt, HasSubstr("- rsi: 12 trades, 100.0% win rate, 0.0078 SOL P&L"));
}

// The exit is chosen in a fixed order: stop loss before take profit, take profit before manual
// exit, and Auto Exit when no flag is set. An empty object still gives a full line, as a loss with
// zeros.
TEST(FormatTradeLine, ResultStrategyAndExit) {
  json both = trade(false, -0.05, nullptr);
  both["stop_loss_triggered"] = true;
  both["take_profit_triggered"] = true;
  json take = trade(true, 0.2, "rsi");
  take["take_profit_triggered"] = true;
  take["manual_exit"] = true;
  json manual = trade(true, 0.2, "rsi");
  manual["manual_exit"] = true;
  EXPECT_THAT(format_trade_line({both, take, manual, json::object()}),
              ::testing::ElementsAre("- LOSS | Strategy: manual | Duration: 12min | P&L: -0.0500 SOL (-5.0%) | Stop Loss",
                                     "- WIN | Strategy: rsi | Duration: 12min | P&L: 0.2000 SOL (20.0%) | Take Profit",
                                     "- WIN | Strategy: rsi | Duration: 12min | P&L: 0.2000 SOL (20.0%) | Manual Exit",
                                     "- LOSS | Strategy: manual | Duration: 0min | P&L: 0.0000 SOL (0.0%) | Auto Exit"));
}

// Text and number parameters get a line each, while the boolean and the list are left out. They
// come in key order, mode before period, because a JSON object of this library sorts its keys.
// Percentages are rounded to one decimal, 66.666 to 66.7.
TEST(FormatStrategyConfigsText, OneBlockPerStrategyWithTextAndNumberParameters) {
  const json rsi = {{"name", "rsi"},
                    {"entry_threshold", 0.65},
                    {"take_profit_pct", 66.666},
                    {"custom_parameters", {{"strict", true}, {"mode", "fast"}, {"period", 14}, {"list", {1}}}}};
  EXPECT_THAT(format_strategy_configs_text({rsi, json::object()}),
              ::testing::ElementsAre("- rsi: entry_threshold=0.65\n  take_profit_pct=66.7%\n  mode=fast\n  period=14",
                                     "- Unknown: entry_threshold=0\n  take_profit_pct=0.0%"));
}

TEST(FormatStrategyStatsLines, RateAndProfitPerStrategy) {
  // The three values are trades, wins and profit, so 2 wins of 3 give 66.7%.
  const StrategyResultsMap results = {{"rsi", {3, 2, 0.12345}}, {"unknown", {1, 0, -0.5}}};
  EXPECT_THAT(format_strategy_stats_lines(results),
              ::testing::ElementsAre("- rsi: 3 trades, 66.7% win rate, 0.1235 SOL P&L",
                                     "- unknown: 1 trades, 0.0% win rate, -0.5000 SOL P&L"));
}

}  // namespace
}  // namespace quorvel::stats
