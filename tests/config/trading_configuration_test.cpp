/*
 * Checks the built-in trading configuration, with its strategies, active strategy and global
 * settings, and the grading of suspicion scores. default_strategy_configs() is called afresh in
 * each test that needs it, and one test confirms that its results share no data.
 */
#include "config/trading_configuration.hpp"

#include <gmock/gmock.h>

#include "utils/json/convert.hpp"

namespace quorvel::config {
namespace {

using nlohmann::json;

TEST(DefaultStrategyConfigs, TheSixBuiltInStrategies) {
  struct Case {
    const char* name;
    double entry_threshold;
    const char* custom_params;  // as written: keys ascending
  };
  // Parameters are compared as text, so number kinds count as well: max_hold_minutes has to be the
  // integer 10 and quick_profit_target the floating-point 8.0.
  const Case cases[] = {
      {"scalping", 35.0,
       R"({"ignore_stop_loss":false,"ignore_take_profit":false,"ignore_trailing_stop":false,"max_hold_minutes":10,)"
       R"("min_activity_threshold":80,"quick_profit_target":8.0,"rapid_exit_loss_threshold":5.0,)"
       R"("scalp_score_threshold":45.0})"},
      {"momentum", 45.0,
       R"({"exit_momentum_threshold":5.0,"ignore_stop_loss":false,"ignore_take_profit":false,)"
       R"("ignore_trailing_stop":false,"momentum_threshold":50.0})"},
      {"bollinger", 60.0,
       R"({"ignore_stop_loss":false,"ignore_take_profit":true,"ignore_trailing_stop":false,"min_market_cap":8000.0})"},
      {"rsi", 60.0,
       R"({"ignore_stop_loss":false,"ignore_take_profit":true,"ignore_trailing_stop":false,"min_market_cap":8000.0,)"
       R"("rsi_buy_threshold":30.0,"rsi_sell_threshold":70.0})"},
      {"degen", 0.0, R"({"ignore_stop_loss":true,"ignore_take_profit":true,"ignore_trailing_stop":true})"},
      {"score", 0.0,
       R"({"exit_retrace_pct":10.0,"ignore_stop_loss":false,"ignore_take_profit":true,"ignore_trailing_stop":true,)"
       R"("mcap_min_usd":10000.0,"score_entry_threshold":60.0})"},
  };
  const TradingConfiguration config = default_strategy_configs();
  // Together with the lookup of six names below, the size check rules out an additional strategy.
  EXPECT_EQ(config.strategies.size(), 6u);
  for (const auto& c : cases) {
    auto it = config.strategies.find(c.name);
    // Has to end the test if the name is missing, because the next line dereferences the iterator.
    ASSERT_NE(it, config.strategies.end()) << c.name;
    EXPECT_EQ(it->second.entry_threshold, c.entry_threshold) << c.name;
    EXPECT_EQ(utils::json::to_text(it->second.custom_params), c.custom_params) << c.name;
  }
}

TEST(DefaultStrategyConfigs, BollingerActiveWithTheDefaultGlobalConfig) {
  const TradingConfiguration config = default_strategy_configs();
  EXPECT_EQ(config.active_strategy, "bollinger");
  // The active name has to be a key of the map; at() on the next line would throw otherwise.
  ASSERT_TRUE(config.strategies.contains(config.active_strategy));
  EXPECT_EQ(config.strategies.at("bollinger").entry_threshold, 60.0);
  // The global part is the default record, so max_age_minutes is 1460.0 and not the 500.0 a reader
  // fills in.
  EXPECT_EQ(config.global_config, GlobalTradingConfig{});
}

TEST(DefaultStrategyConfigs, EveryCallGivesAnIndependentRecord) {
  TradingConfiguration first = default_strategy_configs();
  const TradingConfiguration second = default_strategy_configs();
  EXPECT_EQ(first, second);
  // Changes a nested parameter, the step list and the active name of the first record. If any of
  // these were shared, the second record would no longer equal a freshly built one.
  first.strategies.at("rsi").custom_params["rsi_buy_threshold"] = 25.0;
  first.global_config.take_profit.steps.clear();
  first.active_strategy = "rsi";
  EXPECT_EQ(second, default_strategy_configs());
  EXPECT_NE(first, second);
}

TEST(SuspicionLevel, NamesAndGrades) {
  struct Case {
    double score;
    SuspicionLevel level;
    const char* name;
  };
  // Each lower bound belongs to the higher grade: 19.99 is still Clean and 20.0 is Low, with
  // further steps at 40, 60 and 80.
  const Case cases[] = {
      {0.0, SuspicionLevel::Clean, "Clean"},      {19.99, SuspicionLevel::Clean, "Clean"},
      {20.0, SuspicionLevel::Low, "Low"},         {39.9, SuspicionLevel::Low, "Low"},
      {40.0, SuspicionLevel::Medium, "Medium"},   {60.0, SuspicionLevel::High, "High"},
      {79.99, SuspicionLevel::High, "High"},      {80.0, SuspicionLevel::Critical, "Critical"},
      {100.0, SuspicionLevel::Critical, "Critical"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suspicion_level_for_score(c.score), c.level) << c.score;
    EXPECT_EQ(to_string(c.level), c.name);
  }
}

}  // namespace
}  // namespace quorvel::config
