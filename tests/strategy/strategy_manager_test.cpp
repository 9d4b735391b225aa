/*
 * Checks how the strategy manager turns a configuration into a registry and routes each buy or
 * sell check to the strategy named active. The fixture owns the runtime and the manager and makes
 * the asynchronous calls blocking, so a test loads a configuration first and then asks for names,
 * the active name or a signal. Two parameterised suites send one bounce-shaped record through
 * different active names and compare the decision with the snapshot handed on and the line printed
 * or logged.
 */
#include "strategy/strategy_manager.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "runtime/runtime.hpp"
#include "support/bounce_candles.hpp"
#include "support/log_capture.hpp"

namespace quorvel::strategy {
namespace {

using records::TokenData;
using ::testing::ElementsAre;

// A configuration of the built-in parameters of `names` ("foo" gets the
// degen ones), with `active` active.
config::TradingConfiguration configuration(std::initializer_list<const char*> names, std::string active) {
  const config::TradingConfiguration built_in = config::default_strategy_configs();
  config::TradingConfiguration config;
  config.active_strategy = std::move(active);
  // Each literal is copied into a std::string, so the comparison with "macd_score" below compares
  // text; on plain const char* values it would compare addresses.
  for (const std::string name : names) {
    // macd_score is stored under its own key but with the Bollinger parameters, so the manager
    // meets the alias as a configured type. A name the built-in set lacks, like "foo", takes the
    // degen fallback and still gets an entry.
    const auto it = built_in.strategies.find(name == "macd_score" ? "bollinger" : name);
    config.strategies[name] = it == built_in.strategies.end() ? built_in.strategies.at("degen") : it->second;
  }
  return config;
}

// A record the Bollinger strategy buys and that holds nothing else: every
// other strategy but degen refuses it.
TokenData bounce_token() {
  TokenData token;
  token.mint = "Mgr11111111111111111111111111111111111111111";
  token.comprehensive_score = 60.0;
  token.current_market_cap = 8000.0;
  token.candles = fixtures::bounce_candles();
  return token;
}

class StrategyManagerTest : public ::testing::Test {
 protected:
  runtime::Status load(const config::TradingConfiguration& config) { return runtime::block_on(manager_.load_strategies(config)); }
  std::vector<std::string> names() { return runtime::block_on(manager_.strategy_names()); }
  std::string active() { return runtime::block_on(manager_.active_strategy()); }

  // Declared before the manager, so it is constructed first and destroyed last; the manager exists
  // only while the runtime does.
  runtime::ScopedRuntime runtime_;
  StrategyManager manager_;
};

TEST_F(StrategyManagerTest, RegistersEveryKnownTypeInNameOrderAndLogsTheRest) {
  const quorvel::testing::LogCapture log;
  const runtime::Status loaded =
      load(configuration({"score", "degen", "scalping", "rsi", "momentum", "bollinger", "foo"}, "bollinger"));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_THAT(names(), ElementsAre("bollinger", "degen", "momentum", "rsi", "scalping", "score"));
  EXPECT_EQ(active(), "bollinger");
  EXPECT_EQ(log.count("⚠️ Unknown strategy type: foo"), 1u);
  // The prefix alone also counts one, which shows that none of the other six types was reported as
  // unknown.
  EXPECT_EQ(log.count("⚠️ Unknown strategy type: "), 1u);
  EXPECT_EQ(log.count("✅ Active strategy set to: bollinger"), 1u);
}

// The registered name and the active name may differ: the alias registers as "bollinger", while
// active_strategy() still answers the configured "macd_score". The buy and sell checks below rely
// on the alias being resolved at lookup.
TEST_F(StrategyManagerTest, MacdScoreRegistersTheBollingerStrategy) {
  ASSERT_TRUE(load(configuration({"macd_score"}, "macd_score")).ok());
  EXPECT_THAT(names(), ElementsAre("bollinger"));
  EXPECT_EQ(active(), "macd_score");
}

TEST_F(StrategyManagerTest, ALoadReplacesTheRegistry) {
  ASSERT_TRUE(load(configuration({"degen", "rsi"}, "degen")).ok());
  ASSERT_TRUE(load(configuration({"score"}, "score")).ok());
  EXPECT_THAT(names(), ElementsAre("score"));
  EXPECT_EQ(active(), "score");
}

TEST_F(StrategyManagerTest, ANegativeBollingerEntryThresholdFailsTheLoadAndKeepsThePreviousOne) {
  for (const char* type : {"bollinger", "macd_score"}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(load(configuration({"degen"}, "degen")).ok());
    // The valid "score" entry shares the failing load, so a manager that registered strategies one
    // by one into its live registry would show it afterwards. Only "degen" may remain.
    config::TradingConfiguration bad = configuration({"score", type}, type);
    bad.strategies.at(type).entry_threshold = -0.5;
    const quorvel::testing::LogCapture log;
    const runtime::Status loaded = load(bad);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "Entry threshold must be >= 0");
    EXPECT_TRUE(log.contains("❌ Failed to validate Bollinger strategy config: Entry threshold must be >= 0"));
    EXPECT_FALSE(log.contains("Active strategy set to"));
    EXPECT_THAT(names(), ElementsAre("degen"));
    EXPECT_EQ(active(), "degen");
  }
}

struct BuyChoice {
  const char* label;
  std::vector<const char*> registered;
  const char* active;
  bool want;
  bool snapshot;                 // the Bollinger check ran and handed on its candles
  std::optional<const char*> printed;  // the "not found" line
};

class ActiveStrategyBuys : public StrategyManagerTest, public ::testing::WithParamInterface<BuyChoice> {};

TEST_P(ActiveStrategyBuys, TheActiveStrategyDecides) {
  const auto& c = GetParam();
  config::TradingConfiguration config;
  const config::TradingConfiguration built_in = config::default_strategy_configs();
  for (const std::string name : c.registered) config.strategies[name] = built_in.strategies.at(name);
  config.active_strategy = c.active;
  // An active name that no registered strategy carries still loads without error; the miss shows
  // only once a signal is asked for.
  ASSERT_TRUE(load(config).ok());

  ::testing::internal::CaptureStdout();
  const runtime::Result<BuySignal> got = runtime::block_on(manager_.check_buy_signal(bounce_token()));
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value().should_buy, c.want);
  EXPECT_EQ(got.value().candles.has_value(), c.snapshot);
  EXPECT_EQ(got.value().indicators.has_value(), c.snapshot);
  EXPECT_EQ(out, c.printed ? std::string(*c.printed) + "\n" : "");
}

// The two "not found" lines differ in when the name is resolved: "Bollinger" is reported as
// configured because case counts, while "macd_score" is reported as 'bollinger' because the alias
// is replaced before the lookup. Degen buys without candles or indicators, so a buy does not imply
// a snapshot.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActiveStrategyBuys,
    ::testing::Values(
        BuyChoice{"bollinger_hands_on_its_snapshot", {"degen", "bollinger", "score"}, "bollinger", true, true, {}},
        BuyChoice{"macd_score_is_looked_up_as_bollinger", {"bollinger", "score"}, "macd_score", true, true, {}},
        BuyChoice{"another_strategy_gives_no_snapshot", {"bollinger", "score"}, "score", false, false, {}},
        BuyChoice{"degen_buys", {"bollinger", "degen"}, "degen", true, false, {}},
        BuyChoice{"name_compared_with_its_case", {"bollinger"}, "Bollinger", false, false,
                  "⚠️ Active strategy 'Bollinger' not found, defaulting to NO BUY"},
        BuyChoice{"macd_score_without_bollinger", {"degen"}, "macd_score", false, false,
                  "⚠️ Active strategy 'bollinger' not found, defaulting to NO BUY"}),
    [](const auto& info) { return std::string(info.param.label); });

struct SellChoice {
  const char* label;
  const char* active;
  std::optional<std::string> reason;  // none: no sell
  const char* log;                    // a line the check wrote, or ""
};

class ActiveStrategySells : public StrategyManagerTest, public ::testing::WithParamInterface<SellChoice> {};

TEST_P(ActiveStrategySells, TheActiveStrategyDecides) {
  const auto& c = GetParam();
  ASSERT_TRUE(load(configuration({"rsi", "score", "bollinger"}, c.active)).ok());
  TokenData token = bounce_token();
  token.rsi_value = 75.0;
  token.current_price = 100.0;
  const quorvel::testing::LogCapture log;
  // The position is 5% in profit after a peak of 6%, with the hold time unknown. That is a retrace
  // of 1 point, below the 10 points at which the score strategy sells, so its case expects no
  // sell.
  const runtime::Result<SellSignal> got = runtime::block_on(manager_.check_sell_signal(token, PositionState{5.0, 6.0, {}}));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value().should_sell, c.reason.has_value());
  if (c.reason) {
    // Only the start is compared, so a reason may go on after the expected text.
    EXPECT_THAT(got.value().reason, ::testing::StartsWith(*c.reason));
  }
  if (*c.log != '\0') {
    EXPECT_TRUE(log.contains(c.log));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActiveStrategySells,
    ::testing::Values(SellChoice{"rsi_overbought", "rsi", "RSI overbought: 75.00 > 70.00", ""},
                      SellChoice{"score_without_retrace", "score", std::nullopt, ""},
                      SellChoice{"macd_score_sells_as_bollinger", "macd_score", "Price reached the upper Bollinger band",
                                 ""},
                      SellChoice{"unknown_name", "momentum", std::nullopt,
                                 "Active strategy 'momentum' not found, defaulting to NO SELL"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quorvel::strategy
