/*
 * Runs whole passes over the token cache and checks which candidates are asked about, in what
 * order, and what ends or survives a pass. Tokens go into the cache with a score and usually one
 * stored trade; pass() then runs the engine, and the scripted strategy's list of questions shows
 * the order. That list grows over all passes of a test, so later expectations include the earlier
 * questions. The candle diagnostic for the top token is followed through its debug lines, which
 * need the log level set to Debug.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "buy_criteria_fixture.hpp"
#include "cache/cached_token_list.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_sources.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/stored_trades.hpp"
#include "trading/buy/buy_cooldown.hpp"

namespace quorvel::trading::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Mints of these tests start with their own letters, so that the process-wide
// cooldowns of one test never meet another's.
std::string mint_named(const std::string& prefix) { return prefix + std::string(44 - prefix.size(), '1'); }

class BuyPassTest : public BuyCriteriaTest {
 protected:
  void SetUp() override {
    BuyCriteriaTest::SetUp();
    if (HasFatalFailure()) return;
    // Declining by default lets a test read the order of questions without any buys following.
    strategy_->answer(false);
    config::TradingConfiguration kept = config::default_strategy_configs();
    // This goes into the engine's own copy, which the diagnostic locks. The 3 second timeframe is
    // why candle times below step by 3000 ms.
    kept.global_config = three_step_config();
    kept.global_config.timeframe_seconds = 3;
    *runtime::block_on(engine_config_->lock()) = kept;
    // The validated list checks the cached mints against the stored trades.
    cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*pool_));
  }
  // The store was built on the pool, so it is withdrawn before the base fixture is torn down.
  void TearDown() override {
    cache::set_pool_token_store_reads(nullptr);
    BuyCriteriaTest::TearDown();
  }
  // A cached token with one stored trade, so that the validated list keeps it.
  void cache_token(const std::string& mint, double score, bool with_trade = true) {
    records::TokenData t = candidate();
    t.mint = mint;
    t.comprehensive_score = score;
    // Tests that store a trade series of their own pass false: this trade, 60 s back, would fall
    // inside a series that starts 75 s back and change its candles.
    if (with_trade) store({strategy::fixtures::stored_trade(mint, "Buyer", "buy", kNowMs - 60'000)});
    runtime::block_on(cache::insert_cached_token(mint, t));
  }
  void open_trades(int count) {
    // The ids are numbered so that a test can close one by name, such as open-0.
    for (int i = 0; i < count; ++i) insert_trade("open-" + std::to_string(i), 0.01, {{"amount_sol", "0.01"}});
  }
  runtime::Status pass() {
    ::testing::internal::CaptureStdout();
    const runtime::Status passed = runtime::block_on(GlobalBuyEngine::process_tokens_by_priority(handles()));
    printed_ = ::testing::internal::GetCapturedStdout();
    return passed;
  }
  // The log shows the first eight characters of a mint, so mints of one test must differ within
  // them.
  std::size_t candle_lines(const std::string& mint) const {
    return engine_lines("DEBUG", "🕯️ [TOP-CANDLES] " + mint.substr(0, 8) + " ");
  }
};

TEST_F(BuyPassTest, NothingAtTheFloorEndsThePassAtOnce) {
  ASSERT_TRUE(pass().ok());
  cache_token(mint_named("Low"), 19.99);
  // NaN fails every ordered comparison, so it cannot reach the floor of 20 either; the pass still
  // ends with ok.
  cache_token(mint_named("NaN"), std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(pass().ok());
  EXPECT_THAT(strategy_->asked(), IsEmpty());
}

TEST_F(BuyPassTest, CandidatesGoBestFirstAndEqualScoresKeepTheCachesOrder) {
  const std::vector<std::string> fifties{mint_named("Fa"), mint_named("Fb"), mint_named("Fc"), mint_named("Fd")};
  for (const auto& mint : fifties) cache_token(mint, 50.0);
  cache_token(mint_named("Best"), 70.0);
  cache_token(mint_named("Floor"), 20.0);
  cache_token(mint_named("Under"), 19.0);
  std::vector<std::string> expected{mint_named("Best")};
  // The order of equal scores is read from the cache's own list instead of being assumed to match
  // insertion. The full expectation is 70, the four fifties in list order, then 20, which is still
  // in, while 19 is out.
  for (const auto& token : runtime::block_on(cache::get_all_cached_tokens_validated())) {
    if (token.comprehensive_score == 50.0) expected.push_back(token.mint);
  }
  expected.push_back(mint_named("Floor"));

  ASSERT_TRUE(pass().ok());
  EXPECT_EQ(strategy_->asked(), expected);
}

TEST_F(BuyPassTest, TenOpenTradesLetTheFirstCandidateThroughTheGatesOnlyAndEndThePass) {
  logging::set_level(logging::Level::Debug);
  const std::string top = mint_named("Top");
  const std::string next = mint_named("Next");
  store(strategy::fixtures::bounce_trades(top, kNowMs - 75'000));
  cache_token(top, 70.0, false);
  cache_token(next, 50.0);
  open_trades(10);
  ASSERT_TRUE(pass().ok());
  EXPECT_THAT(strategy_->asked(), IsEmpty());
  EXPECT_GT(candle_lines(top), 0u);  // the diagnostic ran before the count

  // Nine open trades are below the limit, so both candidates are now asked; the strategy declines,
  // so the first opens nothing that would stop the second.
  ASSERT_TRUE(runtime::block_on(pool_->delete_trade("open-0")).ok());
  ASSERT_TRUE(pass().ok());
  EXPECT_THAT(strategy_->asked(), ElementsAre(top, next));
}

TEST_F(BuyPassTest, HeldBackCandidatesAreSkippedSilently) {
  const std::string cooled = mint_named("Cooled");
  const std::string gone = mint_named("Gone");
  const std::string kept = mint_named("Kept");
  cache_token(cooled, 90.0);
  cache_token(kept, 70.0);
  cache_token(gone, 50.0);
  ::testing::internal::CaptureStdout();
  // The failed buy puts the mint on cooldown. What this prints is captured and dropped.
  runtime::block_on(BUY_COOLDOWN_MANAGER.record_result(cooled, buy_attempt::Error{"swap failed"}));
  (void)::testing::internal::GetCapturedStdout();
  // The cache loses the last candidate once the list is taken.
  strategy_->on_ask([&] { cache::token_cache()->invalidate(gone); });
  // Cleared so that the check for no warnings covers the pass alone.
  log_.clear();

  ASSERT_TRUE(pass().ok());
  EXPECT_THAT(strategy_->asked(), ElementsAre(kept));
  EXPECT_EQ(engine_lines("WARN", ""), 0u);
  EXPECT_EQ(printed_.find("Cooled"), std::string::npos);
}

TEST_F(BuyPassTest, EachCandidateGoesOnAfterABuyOrAnError) {
  const std::string first = mint_named("First");
  const std::string second = mint_named("Second");
  cache_token(first, 70.0);
  cache_token(second, 50.0);
  strategy_->answer(true);
  ASSERT_TRUE(pass().ok());
  ASSERT_EQ(buyer_->handed().size(), 2u);
  EXPECT_EQ(buyer_->handed()[0].mint, first);
  EXPECT_EQ(buyer_->handed()[1].mint, second);

  // Both mints come up again after their buys. The first one's error neither stops the second nor
  // fails the pass; each gets its own warning.
  strategy_->answer(runtime::Result<bool>::failure("feed down"));
  ASSERT_TRUE(pass().ok());
  EXPECT_EQ(engine_lines("WARN", "[PRIORITY] Failed to process token First111: feed down"), 1u);
  EXPECT_EQ(engine_lines("WARN", "[PRIORITY] Failed to process token Second11: feed down"), 1u);
}

TEST_F(BuyPassTest, TheTopTokenOfTheWholeCacheGetsItsCandlesLogged) {
  logging::set_level(logging::Level::Debug);
  const std::string top = mint_named("Top");
  store(strategy::fixtures::bounce_trades(top, kNowMs - 75'000));
  cache_token(top, 60.0, false);
  ASSERT_TRUE(pass().ok());
  // The trades span 75 s, which makes 25 candles of 3 s.
  ASSERT_EQ(candle_lines(top), 25u);
  const auto lines = log_.lines();
  std::vector<std::string> candles;
  for (const auto& line : lines) {
    if (line.find("[TOP-CANDLES] Top11111 ") != std::string::npos) candles.push_back(line);
  }
  // Fourteen closes of 1.0 have no change to rate; the fifteenth is the first with an RSI.
  EXPECT_THAT(candles[13], ::testing::EndsWith(" close 1 RSI -"));
  // Fourteen changes of zero contain no loss, and this RSI rates that as 100.00.
  EXPECT_THAT(candles[14], ::testing::EndsWith(" close 1 RSI 100.00"));
  // The last candle starts 24 * 3000 = 72000 ms after the first, 3 s before the current time.
  EXPECT_THAT(candles[24], ::testing::HasSubstr(std::to_string(kNowMs - 75'000 + 24 * 3000) + " close 21 RSI "));
}

// The diagnostic goes to the top of the whole cache, not to the best candidate left. With 80 on
// cooldown and 70 free, neither is logged: the first never gets past the gates and the second is
// not the top. With two at 70, the one listed last counts as the top.
TEST_F(BuyPassTest, OnlyTheTopTokenAtSixtyIsDiagnosed) {
  logging::set_level(logging::Level::Debug);
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, double>> tokens;
    std::string cooled;  // held back by the gates, still ranked
    bool last_listed_diagnosed;
  };
  const Case cases[] = {
      {"under_sixty", {{mint_named("Ua"), 59.9}}, "", false},
      {"outranked_by_a_held_back_token", {{mint_named("Ob"), 80.0}, {mint_named("Oc"), 70.0}}, mint_named("Ob"),
       false},
      {"equal_tops_the_last_listed", {{mint_named("Ed"), 70.0}, {mint_named("Ee"), 70.0}}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& [mint, score] : c.tokens) cache_token(mint, score);
    if (!c.cooled.empty()) {
      ::testing::internal::CaptureStdout();
      runtime::block_on(BUY_COOLDOWN_MANAGER.record_result(c.cooled, buy_attempt::Error{"x"}));
      (void)::testing::internal::GetCapturedStdout();
    }
    // Asked of the cache, since its order decides which of two equal tokens is the top.
    const std::string last_listed = runtime::block_on(cache::get_all_cached_tokens_validated()).back().mint;
    log_.clear();
    ASSERT_TRUE(pass().ok());
    for (const auto& [mint, score] : c.tokens) {
      // Compares two truths, so it fails on a missing diagnostic as well as on an unwanted one.
      EXPECT_EQ(candle_lines(mint) > 0, c.last_listed_diagnosed && mint == last_listed) << mint;
    }
    // Without this the 80 of one case would still outrank the tokens of the next.
    runtime::block_on(cache::clear_token_cache());
  }
}

TEST_F(BuyPassTest, AFailedDiagnosticNeverHoldsBackTheCandidate) {
  logging::set_level(logging::Level::Debug);
  const std::string top = mint_named("Top");
  cache_token(top, 70.0);
  {
    // Holding the engine's configuration makes the diagnostic wait until its 50 ms are up. The
    // pass is spawned so that this thread can advance the clock once that timeout sleeps, and it
    // is joined with the lock still held.
    runtime::MutexGuard<config::TradingConfiguration> held = runtime::block_on(engine_config_->lock());
    runtime::JoinHandle<runtime::Status> passing = runtime::spawn(GlobalBuyEngine::process_tokens_by_priority(handles()));
    ASSERT_TRUE(clock_.wait_for_sleepers(kSleepers + 1));
    clock_.advance(50ms);
    ASSERT_TRUE(wait_for_lines("Config lock timeout in candle logger"));
    // The criteria read the configuration cache, not the engine's copy.
    ASSERT_TRUE(runtime::block_on(passing.join()).ok());
  }
  EXPECT_THAT(strategy_->asked(), ElementsAre(top));

  // Now the diagnostic's read itself fails. It costs one warning, and the token is still asked
  // about a second time.
  sql("DROP TABLE raw_transactions");
  ASSERT_TRUE(pass().ok());
  EXPECT_EQ(engine_lines("WARN", "Failed to log candles for Top11111: "), 1u);
  EXPECT_THAT(strategy_->asked(), ElementsAre(top, top));

  // Without its debug lines the diagnostic reads nothing, so nothing fails.
  logging::set_level(logging::Level::Info);
  ASSERT_TRUE(pass().ok());
  // Still one, the warning of the pass before; the third question shows that this pass ran in
  // full.
  EXPECT_EQ(engine_lines("WARN", "Failed to log candles for Top11111: "), 1u);
  EXPECT_THAT(strategy_->asked(), ElementsAre(top, top, top));
}

}  // namespace
}  // namespace quorvel::trading::testing
