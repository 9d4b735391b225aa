/*
 * Runs the spread analysis command against a fake swap API and checks the verdict, the figures and
 * the error texts it answers. The fixture points the API address setting at the fake and caches a
 * public key so that the wallet counts as unlocked. A test first tells the fake what to reply to
 * an order, then calls analyse(), which adds the mint and keeps what was printed. The setting and
 * the cached key live outside the fixture, so TearDown removes both.
 */
#include "commands/spread_analysis.hpp"

#include <gmock/gmock.h>

#include "commands/real_trading_commands.hpp"
#include "config/config.hpp"
#include "config/env_store.hpp"
#include "fakes/swap_api.hpp"
#include "real_trading_fixture.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The command as a page calls it, its quotes asked of the swap API fake.
class SpreadAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config::EnvStore::set(config::kUltraUrlSetting, api_.ultra_url()).ok());
    wallet::cache_public_key(taker_);
    add_real_trading_commands(dispatcher_);
  }
  // The address has to go as well, or later code in this process would ask a fake that no longer
  // exists.
  void TearDown() override {
    wallet::lock_wallet_keys();
    config::EnvStore::remove(config::kUltraUrlSetting);
  }

  // Overwrites any mint in the arguments with the valid one, so a test of a bad mint has to call
  // the dispatcher itself. printed_ holds the output of the latest call alone.
  json analyse(json args) {
    args["mint"] = mint_;
    ::testing::internal::CaptureStdout();
    json answer = quorvel::testing::call_command(dispatcher_, "test_token_spread_analysis", std::move(args));
    printed_ = ::testing::internal::GetCapturedStdout();
    return answer;
  }
  // Sets the reply to an order request. The amount is text in the quote, while the command answers
  // it as a number.
  void quote(double impact, std::uint64_t fee_bps, const char* out_amount = "123456") {
    api_.answer(test::Route::Order,
                fakes::FakeResponse::json({{"outAmount", out_amount}, {"priceImpact", impact}, {"feeBps", fee_bps}}));
  }

  runtime::ScopedRuntime runtime_;
  fakes::SwapApi api_;
  commands::Dispatcher dispatcher_{commands::spawn_on_runtime};
  // The token and the taker differ, so a request that mixed the two up would fail the query
  // checks.
  const std::string mint_ = test::mint(0x11);
  const std::string taker_ = test::mint(0x22);
  std::string printed_;
};

TEST_F(SpreadAnalysisTest, VerdictsFollowTheSpreadOfPriceImpactAndFees) {
  struct Case {
    double impact;
    std::uint64_t fee_bps;
    double spread;
    bool acceptable;
    const char* verdict;
    const char* recommendation;
  };
  // The spread is twice the sum of the absolute price impact and the fee in percent, since 100
  // basis points are one percent. For 2.0 and 60 that is 2 * (2.0 + 0.6) = 5.2. A spread of
  // exactly 5.0 is still excellent. At exactly 10.0 the verdict still says acceptable although
  // is_acceptable is already false, so the two follow different limits.
  const Case cases[] = {
      {2.0, 50, 5.0, true, "EXCELLENT_LOW_SPREAD", "EXCELLENT - Optimal trading conditions"},
      {2.0, 60, 5.2, true, "ACCEPTABLE_NORMAL_SPREAD", "ACCEPTABLE - Safe to trade with normal risk management"},
      {4.5, 50, 10.0, false, "ACCEPTABLE_NORMAL_SPREAD", "ACCEPTABLE - Safe to trade with normal risk management"},
      {-6.0, 0, 12.0, false, "HIGH_RISK_ELEVATED_SPREAD",
       "CAUTION - Consider smaller position or wait for better conditions"},
      {20.0, 0, 40.0, false, "EXTREME_DANGER_BONDING_CURVE",
       "DO NOT TRADE - Likely bonding curve or very thin liquidity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spread);
    quote(c.impact, c.fee_bps);
    const json answer = analyse({{"testAmountSol", 0.5}});
    ASSERT_TRUE(answer.contains("ok")) << answer;
    const json& a = answer.at("ok");
    EXPECT_EQ(a.at("success"), true);
    EXPECT_EQ(a.at("token_mint"), mint_);
    EXPECT_EQ(a.at("test_amount_sol"), 0.5);
    EXPECT_EQ(a.at("verdict"), c.verdict);
    EXPECT_EQ(a.at("recommendation"), c.recommendation);
    const json& analysis = a.at("analysis");
    EXPECT_NEAR(analysis.at("spread_percent").get<double>(), c.spread, 1e-9);
    EXPECT_EQ(analysis.at("is_acceptable"), c.acceptable);
    // The buy side keeps the sign of the quote and the sell estimate drops it: -6.0 is answered as
    // -6.0 and 6.0.
    EXPECT_EQ(analysis.at("buy_price_impact"), c.impact);
    EXPECT_EQ(analysis.at("sell_price_impact_estimated"), std::abs(c.impact));
    EXPECT_EQ(analysis.at("tokens_from_buy"), 123456);
    // With 0.5 SOL and a spread of 5 percent, 0.475 SOL come back and 0.025 SOL are lost.
    EXPECT_NEAR(analysis.at("estimated_sol_from_sell").get<double>(), 0.5 * (1 - c.spread / 100), 1e-12);
    EXPECT_NEAR(analysis.at("loss_sol").get<double>(), 0.5 * c.spread / 100, 1e-12);
  }
  EXPECT_THAT(printed_, HasSubstr("✅ [TEST-SPREAD] Analysis complete"));
}

// One SOL is 1,000,000,000 lamports, so the default of 0.01 SOL is asked for as 10000000.
TEST_F(SpreadAnalysisTest, WithoutAnAmountTheQuoteIsForOneHundredthOfASol) {
  quote(0.0, 0);
  const json answer = analyse(json::object());
  EXPECT_EQ(answer.at("ok").at("test_amount_sol"), 0.01);
  const auto requests = api_.requests(test::Route::Order);
  // A single request is enough, because the sell side is estimated from the buy quote and not
  // quoted itself.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].query, HasSubstr("amount=10000000"));
  EXPECT_THAT(requests[0].query, HasSubstr("taker=" + taker_));
  EXPECT_THAT(requests[0].query, HasSubstr("outputMint=" + mint_));
}

TEST_F(SpreadAnalysisTest, FailuresAreAnsweredBehindTheirPrefix) {
  struct Case {
    fakes::FakeResponse response;
    const char* error;
  };
  // Three kinds of failure: an HTTP error whose body becomes the message, an error reported inside
  // a JSON reply, and a quote that would buy nothing.
  const Case cases[] = {
      {fakes::FakeResponse::text("route unavailable", 500), "Spread analysis failed: Buy quote failed: route unavailable"},
      {fakes::FakeResponse::json({{"errorCode", 3}, {"errorMessage", "No route"}}),
       "Spread analysis failed: Jupiter buy quote error: No route"},
      {fakes::FakeResponse::json({{"outAmount", "0"}}), "Spread analysis failed: Buy quote returned 0 tokens"},
  };
  for (const Case& c : cases) {
    api_.answer(test::Route::Order, c.response);
    EXPECT_EQ(analyse(json::object()), json({{"err", c.error}}));
  }
  // A body that is not JSON. Only the prefix is compared, so the test does not depend on the
  // wording that follows it.
  api_.answer(test::Route::Order, fakes::FakeResponse::text("<html>busy</html>"));
  const json html = analyse(json::object());
  ASSERT_TRUE(html.contains("err")) << html;
  EXPECT_THAT(html.at("err").get<std::string>(), StartsWith("Spread analysis failed: "));
  EXPECT_THAT(printed_, HasSubstr("❌ [TEST-SPREAD] Analysis failed: "));
}

TEST_F(SpreadAnalysisTest, RefusedBeforeAnyRequestWhenLockedOrAskedWrongly) {
  // A good quote stands ready, so a call that slipped past a check would succeed and be noticed.
  quote(2.0, 50);
  EXPECT_EQ(analyse({{"testAmountSol", "0.5"}}),
            json({{"err", "invalid args `testAmountSol` for command `test_token_spread_analysis`: invalid type: "
                          "string \"0.5\", expected f64"}}));
  wallet::lock_wallet_keys();
  EXPECT_EQ(analyse(json::object()), json({{"err", "Wallet must be unlocked for spread check"}}));
  // Unlocked again, so the next refusal can be due to the mint only.
  wallet::cache_public_key(taker_);
  EXPECT_EQ(quorvel::testing::call_command(dispatcher_, "test_token_spread_analysis", {{"mint", "not'a mint"}}),
            json({{"err", "Spread analysis failed: Invalid mint address"}}));
  EXPECT_EQ(api_.request_count(), 0u);
}

}  // namespace
}  // namespace quorvel::commands
