// The quote and swap-build calls against the swap API fake: what is asked,
// what is printed and logged, and every failure text.
#include "swap/jupiter/jupiter_client.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "support/log_capture.hpp"
#include "swap/swap_api_fixture.hpp"

namespace quorvel::swap::jupiter {
namespace {

using fakes::FakeResponse;
using test::Route;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr std::string_view kSol = "So11111111111111111111111111111111111111112";

// An answer with one field more than the client keeps: swapUsdValue is absent from the body that
// the swap build test expects to be sent back. The amounts are fixed, whatever amount a test asks
// for.
nlohmann::json quote_answer(const std::string& input, const std::string& output) {
  return {{"inputMint", input},
          {"inAmount", "100000000"},
          {"outputMint", output},
          {"outAmount", "2500"},
          {"otherAmountThreshold", "2375"},
          {"swapMode", "ExactIn"},
          {"slippageBps", 500},
          {"platformFee", nullptr},
          {"priceImpactPct", "0.01"},
          {"routePlan", nlohmann::json::array()},
          {"contextSlot", 9},
          {"timeTaken", 0.002},
          {"swapUsdValue", "15"}};
}

class JupiterClientTest : public test::SwapApiTest {
 protected:
  // The API object belongs to the base class, so it is built before either client takes its URL.
  // The clients differ in their time-out alone.
  JupiterClientTest() : client_(api_.swap_v1_url(), options(30s)), impatient_(api_.swap_v1_url(), options(500ms)) {}

  // Answers come in well within the long time-out, however loaded the machine;
  // the short one is for answers that never come.
  static net::HttpClientOptions options(std::chrono::milliseconds timeout) {
    net::HttpClientOptions o = JupiterClient::default_http_options();
    o.timeout = timeout;
    return o;
  }

  // Parsed from text on the spot, so swap tests get a quote without a call to the quote route. The
  // mint must be the fixture's own, since the expected swap body repeats it.
  JupiterQuote quote() { return JupiterQuote::deserialize(quote_answer(std::string(kSol), mint_).dump()).value(); }

  const std::string mint_ = test::mint_address();
  JupiterClient client_;
  JupiterClient impatient_;
};

TEST_F(JupiterClientTest, DefaultsAreTheOnesCallersRelyOn) {
  const net::HttpClientOptions o = JupiterClient::default_http_options();
  EXPECT_EQ(o.timeout, 15s);
  EXPECT_EQ(o.connect_timeout, 10s);
  EXPECT_EQ(o.user_agent, "Quorvel/1.0");
  // The capture has to exist before the client, because the line is logged during construction.
  quorvel::testing::LogCapture log;
  const JupiterClient client(api_.swap_v1_url(), o);
  EXPECT_TRUE(log.contains("🔧 [JUPITER] Client initialized with 15s timeout"));
}

TEST_F(JupiterClientTest, BuyQuoteAsksForSolIntoTheTokenInLamports) {
  // Set once for all the rounds below. Clearing the requests between them leaves the answer in
  // place.
  api_.answer(Route::Quote, FakeResponse::json(quote_answer(std::string(kSol), mint_)));
  struct Case {
    double sol;
    const char* lamports;
  };
  // SOL times 1e9, held to the range of an unsigned 64-bit integer: 1.5 becomes 1500000000, while
  // a negative amount and NaN become 0. 1e12 SOL would be 1e21 lamports and stops at
  // 18446744073709551615, which is 2^64 - 1. The request goes out in each of these cases.
  const Case cases[] = {{0.1, "100000000"},
                        {1.5, "1500000000"},
                        {-1.0, "0"},
                        {std::nan(""), "0"},
                        {1e12, "18446744073709551615"}};
  for (const Case& c : cases) {
    // Without this the count of one request below would hold for the first round only.
    api_.clear_requests();
    auto [quote, lines] = printed(client_.get_buy_quote(mint_, c.sol, 500));
    ASSERT_TRUE(quote.ok()) << quote.error();
    const auto asked = api_.requests(Route::Quote);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "inputMint=" + std::string(kSol) + "&outputMint=" + mint_ + "&amount=" + c.lamports +
                                  "&slippageBps=500");
    EXPECT_EQ(asked[0].header("User-Agent"), "Quorvel/1.0");
  }
}

TEST_F(JupiterClientTest, BuyQuotePrintsAndLogsItsSteps) {
  // Kept as text because the client prints the whole answer, and the expected lines must contain
  // exactly what was sent.
  const std::string body = quote_answer(std::string(kSol), mint_).dump();
  api_.answer(Route::Quote, FakeResponse::text(body));
  quorvel::testing::LogCapture log;
  auto [quote, lines] = printed(client_.get_buy_quote(mint_, 0.1, 500));
  ASSERT_TRUE(quote.ok()) << quote.error();
  EXPECT_EQ(quote->outAmount, "2500");
  const std::string entry = "🎯 [JUPITER][BUY] FUNCTION ENTRY - token_mint=" + mint_ + ", sol_amount=0.1, slippage_bps=500";
  const std::string calling = "🚀 [JUPITER][BUY] Calling URL: " + api_.swap_v1_url().substr(0, api_.swap_v1_url().size() - 8) +
                              "/quote?inputMint=" + std::string(kSol) + "&outputMint=" + mint_ +
                              "&amount=100000000&slippageBps=500";
  // ElementsAre fixes the number and the order of the lines, so an extra print fails the test as
  // well as a missing one.
  EXPECT_THAT(lines, ElementsAre(entry, calling, "🚀 [JUPITER][BUY] Response status: 200 OK",
                                 "📥 [JUPITER][BUY][QUOTE] Full response:", body,
                                 "✅ [JUPITER][BUY] Quote received: in=100000000 out=2500 impact=0.01%"));
  // The entry and the URL are expected twice, in the printed lines above and in the log.
  EXPECT_TRUE(log.contains(entry));
  EXPECT_TRUE(log.contains(calling));
  EXPECT_TRUE(log.contains("quorvel_v2_lib::trading::jupiter"));
}

TEST_F(JupiterClientTest, SellQuoteSwapsTheMintsAndKeepsItsBaseUnits) {
  api_.answer(Route::Quote, FakeResponse::json(quote_answer(mint_, std::string(kSol))));
  quorvel::testing::LogCapture log;
  // The amount is already in the token's base units and must reach the query digit for digit, with
  // none of the scaling by 1e9 that a buy gets.
  auto [quote, lines] = printed(client_.get_sell_quote(mint_, 123456789012ULL, 300));
  ASSERT_TRUE(quote.ok()) << quote.error();
  const auto asked = api_.requests(Route::Quote);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query, "inputMint=" + mint_ + "&outputMint=" + std::string(kSol) +
                                "&amount=123456789012&slippageBps=300");
  // A sell prints four lines where a buy prints six. The status comes first, and the URL is looked
  // for in the log instead. The size is asserted because the lines are then read by index.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "🚀 [JUPITER][SELL] Response status: 200 OK");
  EXPECT_EQ(lines[1], "📥 [JUPITER][SELL][QUOTE] Full response:");
  EXPECT_EQ(lines[3], "✅ [JUPITER][SELL] Quote received: in=100000000 out=2500 impact=0.01%");
  EXPECT_TRUE(log.contains("🚀 [JUPITER][SELL] Calling: "));
}

TEST_F(JupiterClientTest, QuoteFailuresSayWhatWentWrong) {
  struct Case {
    const char* name;
    FakeResponse answer;
    const char* error;
    const char* printed;  // the last line, or empty when the failure is only logged
  };
  // A dropped answer comes first: on a kept-alive connection, curl itself
  // sends the request again on a fresh one, which is not ours to count.
  const Case cases[] = {
      {"dropped", FakeResponse::dropped(), "HTTP request failed: ", ""},
      {"rate limited", FakeResponse::text("{\"error\":\"slow down\"}", 429),
       "Jupiter API error 429 Too Many Requests: {\"error\":\"slow down\"}",
       "❌ [JUPITER][SELL] API error 429 Too Many Requests: {\"error\":\"slow down\"}"},
      {"not a quote", FakeResponse::text("{\"inputMint\":\"x\"}"), "JSON parse error: missing field `inAmount` at line 1 column 17",
       "❌ [JUPITER][SELL] JSON parse error: missing field `inAmount` at line 1 column 17"},
      {"not JSON", FakeResponse::text("<html>"), "JSON parse error: expected value at line 1 column 1",
       "❌ [JUPITER][SELL] JSON parse error: expected value at line 1 column 1"},
      {"hangs", FakeResponse::text("late").after(1h), "HTTP request failed: ", ""},
  };
  // The parse errors give the place where reading stopped: {"inputMint":"x"} is 17 characters
  // long, and the missing field is noticed at the closing brace, hence column 17.
  for (const Case& c : cases) {
    api_.answer(Route::Quote, c.answer);
    api_.clear_requests();
    quorvel::testing::LogCapture log;
    // Only the answer held back for an hour goes to the client with the 500 ms limit. The name is
    // turned into a string_view because comparing two char pointers would compare addresses.
    const JupiterClient& client = std::string_view(c.name) == "hangs" ? impatient_ : client_;
    auto [quote, lines] = printed(client.get_sell_quote(mint_, 1, 100));
    ASSERT_FALSE(quote.ok()) << c.name;
    EXPECT_THAT(quote.error(), StartsWith(c.error)) << c.name;
    EXPECT_EQ(api_.requests(Route::Quote).size(), 1u) << c.name << ": never retried";
    // An answer that arrives but cannot be used is printed and must be the last line. A failure of
    // the connection leaves its trace in the log only.
    if (*c.printed != '\0') {
      ASSERT_FALSE(lines.empty()) << c.name;
      EXPECT_EQ(lines.back(), c.printed) << c.name;
    } else {
      EXPECT_TRUE(log.contains("❌ [JUPITER][SELL] HTTP request failed: ")) << c.name;
    }
  }
}

TEST_F(JupiterClientTest, MintsThatAreNoAddressSendNothing) {
  // The marks &, # and / would change the URL if they got into it, the first by adding a second
  // amount. The last text has nothing but base58 characters and fails on its length, so checking
  // characters alone is not enough.
  for (const std::string mint : {"Mint&amount=1", "So1#x", "a/b", "", "11111111111111111111111111111111111"}) {
    auto [buy, buy_lines] = printed(client_.get_buy_quote(mint, 0.1, 500));
    ASSERT_FALSE(buy.ok()) << mint;
    EXPECT_EQ(buy.error(), "Invalid mint address");
    auto [sell, sell_lines] = printed(client_.get_sell_quote(mint, 1, 500));
    ASSERT_FALSE(sell.ok()) << mint;
    EXPECT_EQ(sell.error(), "Invalid mint address");
  }
  // Counted after both kinds of quote were tried with each mint, so the check has to come before
  // the request in both.
  EXPECT_EQ(api_.request_count(), 0u);
}

TEST_F(JupiterClientTest, SwapBuildSendsTheQuoteBackWithFixedFlags) {
  api_.answer(Route::Swap, FakeResponse::json({{"swapTransaction", "AQID"}, {"prioritizationFeeLamports", 5000}}));
  // The quote mark in the wallet name shows that the body is escaped as JSON, as the expected text
  // has a backslash before it.
  auto [swap, lines] = printed(client_.get_swap_transaction(quote(), "Wallet\"1", false));
  ASSERT_TRUE(swap.ok()) << swap.error();
  const auto asked = api_.requests(Route::Swap);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Content-Type"), "application/json");
  // The keys are in alphabetical order at both levels, so the comparison covers the exact bytes.
  // Null and empty parts of the quote, platformFee and routePlan, are sent back and not dropped.
  // The last argument of the call turns up as wrapAndUnwrapSol.
  EXPECT_EQ(asked[0].body,
            R"({"dynamicComputeUnitLimit":true,"dynamicComputeUnitPrice":true,"quoteResponse":{"contextSlot":9,)"
            R"("inAmount":"100000000","inputMint":"So11111111111111111111111111111111111111112",)"
            R"("otherAmountThreshold":"2375","outAmount":"2500","outputMint":")" +
                mint_ +
                R"(","platformFee":null,"priceImpactPct":"0.01","routePlan":[],"slippageBps":500,)"
                R"("swapMode":"ExactIn","timeTaken":0.002},"useSharedAccounts":false,"userPublicKey":"Wallet\"1",)"
                R"("wrapAndUnwrapSol":false})");
  // Guards the four indexes below. The payload is printed indented over several lines, so what
  // follows it is found by content or counted from the end.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_THAT(lines[0], StartsWith("🚀 [JUPITER][REQUEST][SWAP] URL=http://127.0.0.1:"));
  EXPECT_THAT(lines[0], ::testing::EndsWith("/swap"));
  EXPECT_EQ(lines[1], "📤 [JUPITER][REQUEST][SWAP] Payload:");
  EXPECT_EQ(lines[2], "{");
  EXPECT_EQ(lines[3], "  \"dynamicComputeUnitLimit\": true,");
  EXPECT_THAT(lines, ::testing::Contains("📥 [JUPITER][RESPONSE][SWAP] Status: 200 OK"));
  // The length is that of the base64 text: AQID has 4 characters, though it decodes to 3 bytes.
  EXPECT_EQ(lines[lines.size() - 2], "✅ [JUPITER][PARSE][SWAP] transaction_len=4 prioritization_fee=Some(5000)");
  EXPECT_EQ(lines.back(), "📜 [JUPITER][SWAP] Transaction preview: AQID");
}

TEST_F(JupiterClientTest, SwapPreviewIsCutAfterTwoHundredCharacters) {
  struct Case {
    std::size_t length;
    std::string shown;
  };
  // Both sides of the limit: 200 characters are shown whole, and the 201st is replaced by three
  // dots. The line before still gives the full length. These answers carry no priority fee, which
  // prints as None.
  const Case cases[] = {{200, std::string(200, 'A')}, {201, std::string(200, 'A') + "..."}};
  for (const Case& c : cases) {
    api_.answer(Route::Swap, FakeResponse::json({{"swapTransaction", std::string(c.length, 'A')}}));
    auto [swap, lines] = printed(client_.get_swap_transaction(quote(), "W", true));
    ASSERT_TRUE(swap.ok()) << swap.error();
    EXPECT_EQ(lines[lines.size() - 2],
              "✅ [JUPITER][PARSE][SWAP] transaction_len=" + std::to_string(c.length) + " prioritization_fee=None");
    EXPECT_EQ(lines.back(), "📜 [JUPITER][SWAP] Transaction preview: " + c.shown);
  }
  // Looks at the last request sent, where the flag was passed as true, the opposite of the swap
  // build test above.
  EXPECT_EQ(api_.requests(Route::Swap).back().json()["wrapAndUnwrapSol"], true);
}

TEST_F(JupiterClientTest, SwapBuildFailuresSayWhatWentWrong) {
  struct Case {
    const char* name;
    FakeResponse answer;
    const char* error;
    const char* printed;
  };
  // The dropped answer may come last here, as this test does not count requests and a repeat by
  // curl would not matter. Column 26 is the closing brace of the 26 characters of the first
  // answer.
  const Case cases[] = {
      {"no transaction", FakeResponse::text(R"({"lastValidBlockHeight":1})"),
       "Failed to parse Jupiter swap response: missing field `swapTransaction` at line 1 column 26",
       "❌ JUPITER ERROR - Failed to parse swap response: missing field `swapTransaction` at line 1 column 26"},
      {"refused", FakeResponse::text("bad quote", 400), "Jupiter swap API error 400 Bad Request: bad quote",
       "❌ JUPITER API ERROR - Swap Status 400 Bad Request: bad quote"},
      {"dropped", FakeResponse::dropped(), "Network error: ", "❌ JUPITER NETWORK ERROR - Failed to call swap API: "},
  };
  for (const Case& c : cases) {
    api_.answer(Route::Swap, c.answer);
    auto [swap, lines] = printed(client_.get_swap_transaction(quote(), "W", true));
    ASSERT_FALSE(swap.ok()) << c.name;
    EXPECT_THAT(swap.error(), StartsWith(c.error)) << c.name;
    ASSERT_FALSE(lines.empty());
    // Unlike a quote, a swap build prints a connection failure too, so the last line is compared
    // in each case. Only its start is fixed, since the transport's own words follow.
    EXPECT_THAT(lines.back(), StartsWith(c.printed)) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::swap::jupiter
