/*
 * Checks what the Bollinger buy rule decides when its candles have to be built from trades in a
 * database. Each test prepares a fresh database, usually with a timeframe configuration and a
 * series of trades, then asks either the strategy itself or a StrategyManager about a token that
 * carries no candles. The answer is judged by the decision, by the candles and indicators that
 * come with it and, where the strategy is asked directly, by the log line that gives the reason.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "config/trading_configuration.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "strategy/bollinger_strategy.hpp"
#include "strategy/strategy_manager.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/stored_trades.hpp"

namespace quorvel::strategy {
namespace {

using ::testing::HasSubstr;

constexpr const char* kStoredMint = "Bo11inger1111111111111111111111111111111111";
constexpr std::int64_t kStartMs = 1'767'225'600'000;  // a multiple of 3 s

// A token at the built-in thresholds with no cached candles: whatever the
// rule sees comes from the stored trades.
records::TokenData uncached_token() {
  records::TokenData token;
  token.mint = kStoredMint;
  token.comprehensive_score = 60.0;
  token.current_market_cap = 8000.0;
  return token;
}

// The frame length is set even for live mode, where the cases expect it to produce no candles.
config::GlobalTradingConfig candles_of(config::TimeframeMode mode, std::uint64_t seconds) {
  config::GlobalTradingConfig config;
  config.timeframe_mode = mode;
  config.timeframe_seconds = seconds;
  return config;
}

// Gives each test a database file of its own and a pool over it. The helpers are public because
// the case lambdas call them from outside the class. An ASSERT that fails inside a helper returns
// from that helper only, so the calling test still runs on and reports its own failures as well.
class BollingerStoredTradesTest : public ::testing::Test {
 public:
  void SetUp() override {
    path_ = database::testing::fresh_db_path();
    pool_ = database::testing::fresh_shared_pool(path_);
    ASSERT_TRUE(pool_);
  }
  void store(std::vector<database::RawTransaction> trades) {
    ASSERT_TRUE(runtime::block_on(pool_->batch_insert_raw_transactions(std::move(trades))).ok());
  }
  void store_config(const config::GlobalTradingConfig& config) {
    ASSERT_TRUE(runtime::block_on(pool_->save_global_trading_config(config)).ok());
  }
  // Goes past the pool, on a separate connection to the same file, to bring about states such as a
  // dropped table or a deleted configuration row.
  void sql(const std::string& statement) {
    auto db = database::testing::raw_connection(path_);
    db.exec(statement);
  }
  // The trades are the same for every frame length; only the stored configuration decides how many
  // candles they become. A smaller `last_candles` shortens the series, which is how the cases
  // reach 19 and 20 candles.
  void store_bounce(config::GlobalTradingConfig config, std::size_t last_candles = 25) {
    store_config(config);
    store(fixtures::bounce_trades(kStoredMint, kStartMs, last_candles));
  }
  static BollingerStrategy built_in() { return BollingerStrategy(config::default_strategy_configs().strategies.at("bollinger")); }

 protected:
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::string path_;
  std::shared_ptr<const database::DatabasePool> pool_;
};

struct StoredCase {
  const char* label;
  std::function<void(BollingerStoredTradesTest&)> arrange;
  bool want;
  // When empty, the signal must carry neither candles nor indicators.
  std::optional<std::size_t> candles;  // handed on once the indicators were computed
  const char* log;                     // part of the line that explains the decision; "" for none
};

class BollingerOverStoredTrades : public BollingerStoredTradesTest,
                                  public ::testing::WithParamInterface<StoredCase> {};

// The database is arranged before the log capture starts, so the captured lines are those of the
// decision.
TEST_P(BollingerOverStoredTrades, BuildsItsCandlesFromTheStoredTrades) {
  const auto& c = GetParam();
  c.arrange(*this);
  const quorvel::testing::LogCapture log;
  // Refusals are logged at debug level, so the expected lines would be missing at a higher one.
  logging::set_level(logging::Level::Debug);
  const BuySignal signal = runtime::block_on(built_in().should_buy_with_snapshot(uncached_token(), *pool_));
  EXPECT_EQ(signal.should_buy, c.want);
  // An empty text asks for silence: no line may hold the mint's first eight characters followed by
  // a dash, which is how the strategy's own lines name the token.
  if (*c.log == '\0') {
    EXPECT_FALSE(log.contains("Bo11inge - ")) << ::testing::PrintToString(log.lines());
  } else {
    EXPECT_TRUE(log.contains(c.log)) << ::testing::PrintToString(log.lines());
  }
  // This one is an ASSERT because the candles are dereferenced below.
  ASSERT_EQ(signal.candles.has_value(), c.candles.has_value());
  EXPECT_EQ(signal.indicators.has_value(), c.candles.has_value());
  if (c.candles) {
    EXPECT_EQ(signal.candles->size(), *c.candles);
    EXPECT_EQ(signal.indicators->obv.size(), *c.candles);
  }
}

// The rule asks for 20 candles before it computes indicators, so 19 are refused with nothing
// handed on. With 20 it computes them and hands both on although it refuses: the middle band at
// the second-to-last candle is still nan, and 0.9 < nan is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, BollingerOverStoredTrades,
    ::testing::Values(
        StoredCase{"timeframe_mode_uses_the_stored_frame",
                   [](BollingerStoredTradesTest& t) { t.store_bounce(candles_of(config::TimeframeMode::Timeframe, 3)); }, true,
                   25, "✅ Bo11inge - CUSTOM BOLLINGER BUY SIGNAL"},
        // Pairs of 3 s frames merge into 13 candles.
        StoredCase{"a_wider_stored_frame_gives_fewer_candles",
                   [](BollingerStoredTradesTest& t) { t.store_bounce(candles_of(config::TimeframeMode::Timeframe, 6)); }, false,
                   std::nullopt, "❌ Bo11inge - Not enough candles (13 < 20)"},
        StoredCase{"live_mode_builds_no_candles",
                   [](BollingerStoredTradesTest& t) { t.store_bounce(candles_of(config::TimeframeMode::Live, 3)); }, false,
                   std::nullopt, "❌ Bo11inge - Not enough candles (0 < 20)"},
        StoredCase{"no_stored_configuration_takes_3_s",
                   [](BollingerStoredTradesTest& t) {
                     // A 60 s frame would put the 75 s that 25 frames of 3 s cover into far fewer
                     // than 20 candles. Getting 25 after the row is deleted therefore shows that
                     // the fallback is 3 s, not the value stored before.
                     t.store_bounce(candles_of(config::TimeframeMode::Timeframe, 60));
                     t.sql("DELETE FROM global_trading_config");
                   },
                   true, 25, "CUSTOM BOLLINGER BUY SIGNAL"},
        StoredCase{"nineteen_candles",
                   [](BollingerStoredTradesTest& t) { t.store_bounce(candles_of(config::TimeframeMode::Timeframe, 3), 19); },
                   false, std::nullopt, "❌ Bo11inge - Not enough candles (19 < 20)"},
        // The band of the second-to-last candle needs a 21st.
        StoredCase{"twenty_candles_refused_with_the_snapshot",
                   [](BollingerStoredTradesTest& t) { t.store_bounce(candles_of(config::TimeframeMode::Timeframe, 3), 20); },
                   false, 20, "C-2 low < mid: false (0.90000000 < nan)"},
        StoredCase{"no_stored_trades_refused_silently",
                   [](BollingerStoredTradesTest& t) { t.store_config(candles_of(config::TimeframeMode::Timeframe, 3)); }, false, std::nullopt, ""},
        StoredCase{"unreadable_trades",
                   [](BollingerStoredTradesTest& t) { t.sql("DROP TABLE raw_transactions"); }, false, std::nullopt,
                   "❌ Bo11inge - Failed to get transactions: "}),
    [](const auto& info) { return std::string(info.param.label); });

// Without the table a read would fail and log "Failed to get transactions". That this line is
// absent, while the score line is there, shows that a score of 59.9 ended the check before the
// database was asked.
TEST_F(BollingerStoredTradesTest, TheScoreFilterComesBeforeAnyRead) {
  sql("DROP TABLE raw_transactions");
  records::TokenData token = uncached_token();
  token.comprehensive_score = 59.9;
  const quorvel::testing::LogCapture log;
  logging::set_level(logging::Level::Debug);
  EXPECT_FALSE(runtime::block_on(built_in().should_buy_with_snapshot(token, *pool_)).should_buy);
  EXPECT_TRUE(log.contains("❌ Bo11inge - Score 59.9 < threshold 60.0"));
  EXPECT_FALSE(log.contains("Failed to get transactions"));
}

// Answers true for every token, under whatever name it is given.
class AlwaysBuys final : public TradingStrategy {
 public:
  explicit AlwaysBuys(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  runtime::Task<runtime::Result<bool>> should_buy(const records::TokenData&, const database::DatabasePool*) const override {
    co_return true;
  }
  runtime::Task<runtime::Result<SellSignal>> should_sell(const records::TokenData&, const PositionState&) const override {
    co_return SellSignal{};
  }

 private:
  std::string name_;
};

// Two managers load the same configuration and are asked about the same token, one with the pool
// and one without. The difference between their answers can then only come from the stored trades.
TEST_F(BollingerStoredTradesTest, AManagerWithAPoolAsksTheStoredTrades) {
  store_config(candles_of(config::TimeframeMode::Timeframe, 3));
  store(fixtures::bounce_trades(kStoredMint, kStartMs));
  config::TradingConfiguration config;
  config.strategies["bollinger"] = config::default_strategy_configs().strategies.at("bollinger");
  config.active_strategy = "macd_score";
  StrategyManager with_pool(pool_);
  ASSERT_TRUE(runtime::block_on(with_pool.load_strategies(config)).ok());
  StrategyManager without_pool;
  ASSERT_TRUE(runtime::block_on(without_pool.load_strategies(config)).ok());

  const runtime::Result<BuySignal> stored = runtime::block_on(with_pool.check_buy_signal(uncached_token()));
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_TRUE(stored->should_buy);
  // Both must be present before the candle count below is read through the optional.
  ASSERT_TRUE(stored->candles && stored->indicators);
  EXPECT_EQ(stored->candles->size(), 25u);
  // Without a pool the same token has no cached candles to go on.
  const runtime::Result<BuySignal> cached = runtime::block_on(without_pool.check_buy_signal(uncached_token()));
  ASSERT_TRUE(cached.ok()) << cached.error();
  EXPECT_FALSE(cached->should_buy);
}

// No trades are stored here, and the built-in rule refuses a token without any. A buy that carries
// no candles or indicators therefore comes from the added strategy's own should_buy, even though
// the manager has a pool and the name is "bollinger".
TEST_F(BollingerStoredTradesTest, AnotherStrategyNamedBollingerDecidesAlone) {
  StrategyManager manager(pool_);
  config::TradingConfiguration config;
  config.active_strategy = "bollinger";
  ASSERT_TRUE(runtime::block_on(manager.load_strategies(config)).ok());
  runtime::block_on(manager.add_strategy(std::make_unique<AlwaysBuys>("bollinger")));
  const runtime::Result<BuySignal> got = runtime::block_on(manager.check_buy_signal(uncached_token()));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got->should_buy);
  EXPECT_FALSE(got->candles);
  EXPECT_FALSE(got->indicators);
}

}  // namespace
}  // namespace quorvel::strategy
