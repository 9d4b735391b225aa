// The decimals search against the swap API fake, on a set clock: its
// minute-long waits between attempts pass only when the test moves time on.
#include "swap/jupiter_ultra/token_decimals.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "runtime/spawn.hpp"
#include "runtime/time.hpp"
#include "support/peer_answers.hpp"
#include "swap/swap_api_fixture.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using fakes::FakeResponse;
using test::Route;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

class TokenDecimalsTest : public test::SwapApiTest {
 protected:
  runtime::JoinHandle<std::uint8_t> start(std::string mint, const UltraHttpClient& client) {
    return runtime::spawn(fetch_token_decimals_jupiter(client, std::move(mint)));
  }
  runtime::JoinHandle<std::uint8_t> start(std::string mint) { return start(std::move(mint), client_); }

  // Lets the task through `waits` of its 60 s pauses.
  void pass_waits(int waits) {
    for (int i = 0; i < waits; ++i) {
      ASSERT_TRUE(clock_.wait_for_sleepers(1));
      clock_.advance(60s);
    }
  }

  std::string found_line(int decimals, int attempt) const {
    return "✅ [DECIMALS] Token " + mint_ + " found in Jupiter database with " + std::to_string(decimals) +
           " decimals (attempt " + std::to_string(attempt) + "/5)";
  }

  const std::string mint_ = test::mint_address();
  // Answers come in well within the long time-out, however loaded the machine;
  // the short one is for answers that never come.
  const UltraHttpClient client_{net::HttpClient(net::HttpClientOptions{.timeout = 30s}), api_.ultra_url()};
  const UltraHttpClient impatient_{net::HttpClient(net::HttpClientOptions{.timeout = 300ms}), api_.ultra_url()};
};

// A search entry as the API gives it: the mint under `id`.
nlohmann::json token(const std::string& mint, const nlohmann::json& decimals) {
  return {{"id", mint}, {"decimals", decimals}, {"symbol", "T"}};
}

// A search answer: always a list, even of one token.
FakeResponse listing(std::vector<nlohmann::json> tokens) { return FakeResponse::json(nlohmann::json(tokens)); }

TEST_F(TokenDecimalsTest, TheFirstMatchingTokenGivesItsDecimals) {
  api_.answer(Route::Search, listing({token(test::mint_address(0x33), 9), token(mint_, 6), token(mint_, 8)}));
  auto [decimals, lines] = printed(fetch_token_decimals_jupiter(client_, mint_));
  EXPECT_EQ(decimals, 6);
  EXPECT_THAT(lines, ElementsAre(found_line(6, 1)));
  const auto asked = api_.requests(Route::Search);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query, "query=" + mint_);
}

// The search as the API answers it: a found token's entry names it `id`; an
// unknown mint is an empty list, which knows no decimals. The older form's
// `address` still counts.
TEST_F(TokenDecimalsTest, TheApisSearchAnswersNameTheMintId) {
  const std::vector<nlohmann::json> found = testing::swap_api_answers("/search?query=b8dL");
  ASSERT_EQ(found.size(), 1u);
  // The answer's token under the test's own mint (the sample's is no key).
  nlohmann::json answer = found[0].at("body");
  answer[0]["id"] = mint_;
  api_.answer(Route::Search, FakeResponse::json(answer));
  EXPECT_EQ(printed(fetch_token_decimals_jupiter(client_, mint_)).first, 6);

  api_.answer(Route::Search, listing({{{"address", mint_}, {"decimals", 8}}}));
  EXPECT_EQ(printed(fetch_token_decimals_jupiter(client_, mint_)).first, 8);

  const std::vector<nlohmann::json> none = testing::swap_api_answers("/search?query=NoSuchMint");
  ASSERT_EQ(none.size(), 1u);
  api_.answer_in_turn(Route::Search, {FakeResponse::json(none[0].at("body")), listing({token(mint_, 7)})});
  api_.clear_requests();
  ::testing::internal::CaptureStdout();
  auto handle = start(mint_);
  pass_waits(1);
  EXPECT_EQ(runtime::block_on(handle.join()).value(), 7);
  EXPECT_THAT(test::lines_of(::testing::internal::GetCapturedStdout()), ElementsAre(found_line(7, 2)));
}

// With the Swap V2 base the search is the tokens search of the same host.
TEST_F(TokenDecimalsTest, TheSwapV2BaseSearchesTheTokensOfItsHost) {
  fakes::SwapApi api(fakes::SwapApiOptions{.forms_2026 = true});
  api.answer(Route::Search, listing({token(mint_, 6)}));
  const UltraHttpClient v2{net::HttpClient(net::HttpClientOptions{.timeout = 30s}), api.swap_v2_url()};
  EXPECT_EQ(printed(fetch_token_decimals_jupiter(v2, mint_)).first, 6);
  const auto asked = api.requests(Route::Search);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].path, "/tokens/v2/search");
}

// Each of these fails the first attempt silently; the second finds the token.
TEST_F(TokenDecimalsTest, AnswersThatHoldNoMatchFailTheAttempt) {
  std::string other_case = mint_;
  char& letter = *std::find_if(other_case.begin(), other_case.end(), [](char ch) { return std::isalpha(ch) != 0; });
  letter = std::islower(letter) ? static_cast<char>(std::toupper(letter)) : static_cast<char>(std::tolower(letter));
  struct Case {
    const char* name;
    FakeResponse answer;
    bool never_answered = false;
  };
  const Case cases[] = {
      {"address in other case", listing({token(other_case, 6)})},
      {"decimals as text", listing({token(mint_, "6")})},
      {"decimals above a byte", listing({token(mint_, 300)})},
      {"negative decimals", listing({token(mint_, -1)})},
      {"fractional decimals", listing({token(mint_, 6.5)})},
      {"no decimals", listing({{{"id", mint_}}})},
      {"empty list", listing({})},
      {"an object", FakeResponse::json(token(mint_, 6))},
      {"not found", FakeResponse::text("[]", 404)},
      {"not JSON", FakeResponse::text("[{\"id\":")},
      {"too slow", listing({token(mint_, 6)}).after(1h), true},
  };
  for (const Case& c : cases) {
    api_.answer_in_turn(Route::Search, {c.answer, listing({token(mint_, 7)})});
    api_.clear_requests();
    ::testing::internal::CaptureStdout();
    auto handle = start(mint_, c.never_answered ? impatient_ : client_);
    pass_waits(1);
    runtime::Result<std::uint8_t> decimals = runtime::block_on(handle.join());
    const std::vector<std::string> lines = test::lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(decimals.ok()) << c.name << ": " << decimals.error();
    EXPECT_EQ(*decimals, 7) << c.name;
    EXPECT_THAT(lines, ElementsAre(found_line(7, 2))) << c.name;
    EXPECT_EQ(api_.requests(Route::Search).size(), 2u) << c.name;
  }
}

TEST_F(TokenDecimalsTest, FiveFailuresFallBackToNineAfterFourWaits) {
  api_.answer(Route::Search, listing({}));
  ::testing::internal::CaptureStdout();
  auto handle = start(mint_);
  pass_waits(4);
  runtime::Result<std::uint8_t> decimals = runtime::block_on(handle.join());
  const std::vector<std::string> lines = test::lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(decimals.ok()) << decimals.error();
  EXPECT_EQ(*decimals, 9);
  EXPECT_THAT(lines, ElementsAre("⚠️ [DECIMALS-FALLBACK] Token " + mint_ +
                                 " not found in Jupiter after 5 attempts (5 min) - Using default 9 decimals"));
  EXPECT_EQ(api_.requests(Route::Search).size(), 5u);
}

TEST_F(TokenDecimalsTest, ACallersBoundEndsTheWait) {
  api_.answer(Route::Search, FakeResponse::text("busy", 503));
  auto bounded = runtime::spawn(runtime::with_timeout(10s, fetch_token_decimals_jupiter(client_, mint_)));
  ASSERT_TRUE(clock_.wait_for_sleepers(2));  // the bound and the first 60 s wait
  clock_.advance(10s);
  runtime::Result<runtime::Result<std::uint8_t>> outcome = runtime::block_on(bounded.join());
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error(), runtime::kTimedOut);
  clock_.advance(60s);
  EXPECT_EQ(clock_.sleepers(), 0u);
  EXPECT_EQ(api_.requests(Route::Search).size(), 1u);
}

TEST_F(TokenDecimalsTest, AMintThatIsNoAddressGivesNineAtOnce) {
  for (const std::string mint : {"Mint&query=x", "So1#", "../search", ""}) {
    auto [decimals, lines] = printed(fetch_token_decimals_jupiter(client_, mint));
    EXPECT_EQ(decimals, 9) << mint;
    EXPECT_TRUE(lines.empty()) << mint;
  }
  EXPECT_EQ(api_.request_count(), 0u);
}

}  // namespace
}  // namespace quorvel::swap::jupiter_ultra
