/*
 * Checks how the take-profit mode is chosen for a buy: the active strategy's ignore_take_profit
 * parameter can turn it off, and otherwise the global mode stands. Each test builds a
 * configuration, calls the decision directly and looks at the returned mode or the printed line.
 */
#include <string>

#include <gmock/gmock.h>

#include "trading/buy/global_buy_engine.hpp"

namespace quorvel::trading {
namespace {

using nlohmann::json;

// The active name and the stored entry are separate, so a test can activate a strategy that has no
// parameters.
config::TradingConfiguration with_params(const std::string& active, const std::string& entry, json custom_params) {
  config::TradingConfiguration config;
  config.global_config.take_profit.mode = "partial_steps";
  config.active_strategy = active;
  config.strategies.emplace(entry, config::StrategyParameters{60.0, std::move(custom_params)});
  return config;
}

TEST(TakeProfitMode, OnlyTrueInAnyCaseDisablesIt) {
  struct Case {
    json custom_params;
    const char* mode;
  };
  // Only a boolean true or the text "true" in any case disables it. The number 1 and text with a
  // leading space do not count, and parameters that are not an object are treated like a missing
  // key.
  const Case cases[] = {
      {{{"ignore_take_profit", true}}, "disabled"},
      {{{"ignore_take_profit", "TRUE"}}, "disabled"},
      {{{"ignore_take_profit", "tRuE"}}, "disabled"},
      {{{"ignore_take_profit", false}}, "partial_steps"},
      {{{"ignore_take_profit", 1}}, "partial_steps"},
      {{{"ignore_take_profit", "yes"}}, "partial_steps"},
      {{{"ignore_take_profit", " true"}}, "partial_steps"},
      {json::object(), "partial_steps"},
      {json::array({"ignore_take_profit"}), "partial_steps"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_take_profit_mode(with_params("rsi", "rsi", c.custom_params)), c.mode) << c.custom_params.dump();
  }
}

TEST(TakeProfitMode, TheDecisionIsPrintedWithTheStrategysName) {
  ::testing::internal::CaptureStdout();
  decide_take_profit_mode(with_params("rsi", "rsi", {{"ignore_take_profit", true}}));
  // A missing key is printed as false, just like an explicit one.
  decide_take_profit_mode(with_params("rsi", "rsi", json::object()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "🎯 [EXECUTE-BUY] Strategy 'rsi' has ignore_take_profit=true, disabling TP\n"
            "🎯 [EXECUTE-BUY] Strategy 'rsi' has ignore_take_profit=false, using global TP mode: partial_steps\n");
}

TEST(TakeProfitMode, AnActiveStrategyWithoutParametersTakesTheFirstEntry) {
  EXPECT_EQ(decide_take_profit_mode(with_params("missing", "other", {{"ignore_take_profit", true}})), "disabled");
  // With no strategy entry to fall back on, the global mode is returned unchanged.
  config::TradingConfiguration no_parameters;
  no_parameters.global_config.take_profit.mode = "sell_all";
  no_parameters.active_strategy = "missing";
  EXPECT_EQ(decide_take_profit_mode(no_parameters), "sell_all");
}

}  // namespace
}  // namespace quorvel::trading
