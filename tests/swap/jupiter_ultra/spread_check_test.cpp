// The spread check against the swap API fake: the order it asks, the
// estimate, its report and its refusals.
#include "swap/jupiter_ultra/spread_check.hpp"

#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "swap/swap_api_fixture.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using fakes::FakeResponse;
using test::Route;
using ::testing::DoubleNear;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The mint of wrapped SOL, which the quote request names as its input.
constexpr std::string_view kSol = "So11111111111111111111111111111111111111112";

// Built by appending because the character takes several bytes in UTF-8, so the string constructor
// that repeats a single char can't make the line.
const std::string kSeparator = [] {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "═";
  return line;
}();

// Runs the check against the swap API fake and returns its result together with the lines it
// printed, so each test can hold the numbers and the report against each other.
class SpreadCheckTest : public test::SwapApiTest {
 protected:
  std::pair<runtime::Result<SpreadAnalysis>, std::vector<std::string>> check(double amount_sol, const std::string& taker) {
    return printed(check_token_spread(client_, mint_, amount_sol, taker));
  }
  std::pair<runtime::Result<SpreadAnalysis>, std::vector<std::string>> check(double amount_sol = 0.1) {
    return check(amount_sol, taker_);
  }

  // The nine lines printed before the quote's answer is looked at, which is why refused quotes
  // show them too. The amount is fixed in the text, so this fits only checks run with the default
  // 0.1 SOL.
  std::vector<std::string> head() const {
    return {kSeparator,
            "🔍 [SPREAD-CHECK] ANALYZING TOKEN SPREAD",
            kSeparator,
            "📍 Token: " + mint_,
            "💰 Test amount: 0.1 SOL",
            "👤 Taker: " + taker_,
            "⚠️  NOTE: This is QUOTE-ONLY, no transaction will be executed!",
            "",
            "📊 [STEP 1/3] Getting BUY quote (SOL → Token)..."};
  }

  const std::string mint_ = test::mint_address();
  const std::string taker_ = test::mint_address(0x22);
  // Takes its address from `api_`, which belongs to the base class and so exists before this
  // member is built.
  const UltraHttpClient client_{net::HttpClient(net::HttpClientOptions{.timeout = 30s}), api_.ultra_url()};
};

TEST_F(SpreadCheckTest, EstimatesTheRoundTripAndPrintsTheWholeReport) {
  // `priceImpactPct` is a decoy: had it been used instead of `priceImpact`, the spread would be
  // far from 3.5. The null transaction must not count as an error.
  api_.answer(test::Route::Order, FakeResponse::json({{"outAmount", "2500000"}, {"priceImpact", 1.25}, {"feeBps", 50},
                                                {"priceImpactPct", "9"}, {"transaction", nullptr}}));
  auto [analysis, lines] = check();
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_DOUBLE_EQ(analysis->spread_percentage, 3.5);
  EXPECT_DOUBLE_EQ(analysis->estimated_sol_from_sell, 0.0965);
  EXPECT_DOUBLE_EQ(analysis->loss_sol, 0.1 - 0.0965);
  EXPECT_EQ(analysis->investment_sol, 0.1);
  EXPECT_EQ(analysis->tokens_from_buy, 2500000u);
  EXPECT_EQ(analysis->buy_price_impact, 1.25);
  EXPECT_EQ(analysis->sell_price_impact_estimated, 1.25);
  EXPECT_TRUE(analysis->is_acceptable);

  const auto asked = api_.requests(test::Route::Order);
  // One order request in all: the sell side is worked out from the buy quote and never asked for.
  ASSERT_EQ(asked.size(), 1u);
  // The amount goes out in lamports: 0.1 SOL * 1000000000 = 100000000.
  EXPECT_EQ(asked[0].query, "inputMint=" + std::string(kSol) + "&outputMint=" + mint_ + "&amount=100000000&taker=" + taker_);

  std::vector<std::string> expected = head();
  const std::vector<std::string> rest = {
      "   ✅ Buy quote received:",
      "      0.1 SOL → 2500000 tokens",
      "      Price impact: 1.2500%",
      "      Fees: 0.5000%",
      "",
      "📊 [STEP 2/3] Estimating round-trip spread...",
      "   Note: Cannot get real sell quote (don't own tokens yet)",
      "   Using price impact analysis instead",
      "",
      "   Buy impact:       1.2500%",
      "   Sell impact:      1.2500% (estimated)",
      "   Round-trip fees:  1.0000%",
      "   Total spread:     3.5000%",
      "",
      "📊 [STEP 3/3] Analyzing spread safety...",
      "",
      kSeparator,
      "📈 SPREAD ANALYSIS RESULTS (ESTIMATED)",
      kSeparator,
      "💸 Investment:          0.1 SOL",
      "💰 Est. return:         0.09650000 SOL (after round-trip)",
      "📉 Est. loss:           0.00350000 SOL",
      "",
      "🎯 ESTIMATED SPREAD:    3.50%",
      "   └─ Buy impact:       1.2500%",
      "   └─ Sell impact:      1.2500% (estimated)",
      "   └─ Round-trip fees:  1.0000%",
      "",
      "⚠️  NOTE: Spread is estimated (cannot get real sell quote)",
      "   Actual spread may vary based on market conditions",
      "",
      "🎉 VERDICT: EXCELLENT - LOW SPREAD",
      "   🎉 Spread is only 3.50%!",
      "   🎉 High liquidity detected",
      "   🎉 Optimal trading conditions",
      kSeparator,
      ""};
  expected.insert(expected.end(), rest.begin(), rest.end());
  // Nine lines of head and 37 of report. The next test relies on this layout when it looks for the
  // verdict at line index 40.
  ASSERT_EQ(expected.size(), 46u);
  EXPECT_THAT(lines, ElementsAreArray(expected));
}

TEST_F(SpreadCheckTest, VerdictsAtAndAroundTheirBounds) {
  // `quote` lacks `outAmount`, which the loop adds. `verdict` may list just the heading when the
  // lines below it are covered by another row.
  struct Case {
    nlohmann::json quote;
    double spread;
    bool acceptable;
    std::vector<std::string> verdict;
  };
  // Bounds belong to the milder verdict: 5.00 is still excellent, 10.00 still acceptable, 30.00
  // still high risk, and 31.00 is extreme. The flag is stricter than the wording, as 10.00 reads
  // ACCEPTABLE but has `acceptable` false. A missing impact counts as zero, leaving 2 * 0.5 = 1.0
  // for the fees. An impact sent as text, a fee with a fraction and a negative fee count as zero
  // too. The error codes 0 and -3 do not stop the check, while the refusal test below shows that 1
  // and 7 do.
  const std::vector<Case> cases = {
      {{{"priceImpact", 15.0}, {"feeBps", 0}}, 30.0, false,
       {"⚠️  VERDICT: HIGH RISK - ELEVATED SPREAD", "   ⚠️  Spread is 30.00% (above 10% threshold)",
        "   ⚠️  Token may have low liquidity or hidden fees", "   ⚠️  Consider smaller position or wait for better conditions"}},
      {{{"priceImpact", 15.5}, {"feeBps", 0}}, 31.0, false,
       {"🚨 VERDICT: EXTREME DANGER - LIKELY BONDING CURVE!",
        "   ❌ Price impact >30% indicates bonding curve or thin liquidity", "   ❌ You would lose ~31.00% on round-trip trade",
        "   ❌ DO NOT TRADE THIS TOKEN!"}},
      {{{"priceImpact", 5}, {"feeBps", 0}}, 10.0, false,
       {"✅ VERDICT: ACCEPTABLE - NORMAL SPREAD", "   ✅ Spread is 10.00% (acceptable range)",
        "   ✅ Token likely graduated to Raydium", "   ✅ Safe to trade with caution"}},
      {{{"priceImpact", 2.5}, {"feeBps", 0}}, 5.0, true,
       {"🎉 VERDICT: EXCELLENT - LOW SPREAD", "   🎉 Spread is only 5.00%!", "   🎉 High liquidity detected",
        "   🎉 Optimal trading conditions"}},
      {{{"priceImpact", -12.0}, {"feeBps", 0}}, 24.0, false, {"⚠️  VERDICT: HIGH RISK - ELEVATED SPREAD"}},
      {{{"feeBps", 50}}, 1.0, true, {"🎉 VERDICT: EXCELLENT - LOW SPREAD"}},
      {{{"priceImpact", "3.0"}, {"feeBps", 50.0}}, 0.0, true, {"🎉 VERDICT: EXCELLENT - LOW SPREAD"}},
      {{{"priceImpact", 1.0}, {"feeBps", -50}, {"errorCode", 0}}, 2.0, true, {"🎉 VERDICT: EXCELLENT - LOW SPREAD"}},
      {{{"priceImpact", 60.0}, {"feeBps", 0}, {"errorCode", -3}}, 120.0, false,
       {"🚨 VERDICT: EXTREME DANGER - LIKELY BONDING CURVE!"}},
  };
  for (const Case& c : cases) {
    nlohmann::json quote = c.quote;
    // The leading plus sign is accepted, and the text is read as 1000 tokens.
    quote["outAmount"] = "+1000";
    api_.answer(test::Route::Order, FakeResponse::json(quote));
    auto [analysis, lines] = check();
    ASSERT_TRUE(analysis.ok()) << quote.dump() << ": " << analysis.error();
    EXPECT_DOUBLE_EQ(analysis->spread_percentage, c.spread) << quote.dump();
    EXPECT_EQ(analysis->is_acceptable, c.acceptable) << quote.dump();
    // For a spread of 30 this gives (-0.3 + 1) * 0.1 = 0.07. A spread of 120 gives a negative
    // return, which is expected here.
    EXPECT_DOUBLE_EQ(analysis->estimated_sol_from_sell, (c.spread / -100.0 + 1.0) * 0.1) << quote.dump();
    EXPECT_DOUBLE_EQ(analysis->loss_sol, 0.1 - analysis->estimated_sol_from_sell) << quote.dump();
    EXPECT_EQ(analysis->tokens_from_buy, 1000u);
    ASSERT_EQ(lines.size(), 46u) << quote.dump();
    // The verdict starts after the nine lines of head and 31 of the report, at index 40. Each
    // verdict has the same number of lines, so the total stays 46 whichever is chosen.
    for (std::size_t i = 0; i < c.verdict.size(); ++i) EXPECT_EQ(lines[40 + i], c.verdict[i]) << quote.dump();
  }
}

// A quote may carry a negative impact. The result and the "Price impact" line keep its sign, but
// the spread adds magnitudes, so the "Buy impact" line of the estimate shows 12 and the sell
// estimate is positive.
TEST_F(SpreadCheckTest, ImpactSignIsKeptOnTheBuyAndDroppedOnTheSell) {
  api_.answer(test::Route::Order, FakeResponse::json({{"outAmount", "1"}, {"priceImpact", -12.0}, {"feeBps", 0}}));
  auto [analysis, lines] = check();
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_EQ(analysis->buy_price_impact, -12.0);
  EXPECT_EQ(analysis->sell_price_impact_estimated, 12.0);
  EXPECT_EQ(lines[11], "      Price impact: -12.0000%");
  EXPECT_EQ(lines[18], "   Buy impact:       12.0000%");
}

// An impact of 60 on both sides makes 120 percent, so the return is 0.1 * (1 - 1.2) = -0.02 and
// the loss 0.12, more than was put in. The missing fee counts as zero.
TEST_F(SpreadCheckTest, SpreadsAboveAHundredAreNotClamped) {
  api_.answer(test::Route::Order, FakeResponse::json({{"outAmount", "1"}, {"priceImpact", 60.0}}));
  auto [analysis, lines] = check();
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  EXPECT_LT(analysis->estimated_sol_from_sell, 0.0);
  EXPECT_GT(analysis->loss_sol, 0.1);
}

// Refusals that the check itself words for the user, such as zero tokens or an API error, add one
// line to the head. Those from reading the number or the JSON, or from a missing `outAmount`,
// print nothing more.
TEST_F(SpreadCheckTest, RefusalsPrintTheHeadAndTheirOneLine) {
  struct Case {
    const char* name;
    FakeResponse answer;
    const char* error;
    const char* line;  // printed after the head, or empty
  };
  // `outAmount` must be a string of digits; the number 1000 is treated like a missing member. An
  // error code is looked at before the amount, so 7 is refused although `outAmount` is valid, and
  // without a message the text is "Unknown error". For the dropped connection the wording is left
  // open with an empty prefix.
  const Case cases[] = {
      {"out amount as number", FakeResponse::json({{"outAmount", 1000}}), "No outAmount in buy quote", ""},
      {"no out amount", FakeResponse::json({{"priceImpact", 1.0}}), "No outAmount in buy quote", ""},
      {"a list", FakeResponse::json(nlohmann::json::array({{{"outAmount", "1000"}}})), "No outAmount in buy quote", ""},
      {"out amount not a number", FakeResponse::json({{"outAmount", "12a"}}), "invalid digit found in string", ""},
      {"out amount negative", FakeResponse::json({{"outAmount", "-5"}}), "invalid digit found in string", ""},
      {"zero tokens", FakeResponse::json({{"outAmount", "0"}}), "Buy quote returned 0 tokens",
       "❌ [SPREAD-CHECK] Buy quote returned 0 tokens!"},
      {"error code alone", FakeResponse::json({{"errorCode", 7}, {"outAmount", "5"}}),
       "Jupiter buy quote error: Unknown error", "❌ [SPREAD-CHECK] Jupiter error in buy quote: Unknown error"},
      {"error code and message", FakeResponse::json({{"errorCode", 1}, {"errorMessage", "Insufficient funds"}}),
       "Jupiter buy quote error: Insufficient funds", "❌ [SPREAD-CHECK] Jupiter error in buy quote: Insufficient funds"},
      {"rate limited", FakeResponse::text("Too Many Requests", 429), "Buy quote failed: Too Many Requests",
       "❌ [SPREAD-CHECK] Buy quote failed: Too Many Requests"},
      {"not JSON", FakeResponse::text("<html>"), "expected value at line 1 column 1", ""},
      {"dropped", FakeResponse::dropped(), "", ""},
  };
  for (const Case& c : cases) {
    api_.answer(test::Route::Order, c.answer);
    auto [analysis, lines] = check();
    ASSERT_FALSE(analysis.ok()) << c.name;
    EXPECT_THAT(analysis.error(), StartsWith(c.error)) << c.name;
    // An empty prefix matches any text, so this is the check that still asks for a message when
    // the connection is dropped.
    EXPECT_FALSE(analysis.error().empty()) << c.name;
    std::vector<std::string> expected = head();
    if (*c.line != '\0') expected.push_back(c.line);
    EXPECT_THAT(lines, ElementsAreArray(expected)) << c.name;
  }
}

TEST_F(SpreadCheckTest, AmountsAndAddressesBeforeAnythingIsAsked) {
  api_.answer(test::Route::Order, FakeResponse::json({{"outAmount", "1"}}));
  // A negative amount is not refused: it is sent as 0 lamports. The `&` on both sides of the
  // expected text makes sure that the amount is exactly 0 and not a longer number.
  ASSERT_TRUE(check(-1.0).first.ok());
  EXPECT_THAT(api_.requests(test::Route::Order).back().query, ::testing::HasSubstr("&amount=0&"));

  // Forgets the request just made, so the count of zero below speaks for the second check alone.
  api_.clear_requests();
  // The `&` would start a second `inputMint` in the query, so the taker must be checked before the
  // address is put together, and nothing may be sent.
  auto [refused, lines] = check(0.1, "Taker&inputMint=x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Invalid taker address");
  EXPECT_EQ(api_.request_count(), 0u);
}

}  // namespace
}  // namespace quorvel::swap::jupiter_ultra
