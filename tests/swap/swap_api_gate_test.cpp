// The one door to the swap API: its key, and the pause a 429 asks for.
#include "swap/swap_api_gate.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "support/log_capture.hpp"
#include "support/peer_answers.hpp"
#include "swap/jupiter/jupiter_client.hpp"
#include "swap/jupiter_ultra/token_decimals.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"
#include "swap/swap_api.hpp"
#include "swap/swap_api_fixture.hpp"

namespace quorvel::swap {
namespace {

using fakes::FakeResponse;
using fakes::SwapApi;
using test::Route;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr const char* kKey = "jup-key-7Hq2";
constexpr std::int64_t kNowMs = 1'797'261'600'000;

class SwapApiGateTest : public ::testing::Test {
 protected:
  void SetUp() override { end_swap_api_pause(); }
  void TearDown() override {
    config::EnvStore::remove(config::kSwapApiKeySetting);
    end_swap_api_pause();
  }

  net::HttpClient http() const { return net::HttpClient(net::HttpClientOptions{.timeout = 30s}); }
  runtime::Result<net::HttpResponse> get(const SwapApi& api, const std::string& path) const {
    return runtime::block_on(send_to_swap_api(http(), net::HttpRequest::get(api.swap_v1_url() + path)));
  }

  runtime::ManualWallClock wall_{kNowMs};
  runtime::ScopedRuntime runtime_;
};

// Each of the calls (quote, order, execute, token search) carries the key,
// which the fake asks for, and no line of the log or the console shows it.
TEST_F(SwapApiGateTest, TheKeyRidesOnEveryCallAndIsNeverShown) {
  SwapApi api(fakes::SwapApiOptions{.forms_2026 = true, .required_key = kKey});
  const std::string mint = test::mint_address(0x21);
  const solana::Pubkey taker = test::filled_key(0x5a);
  api.answer(Route::Quote, FakeResponse::json(SwapApi::quote_answer_2026(std::string(kWrappedSolMint), mint,
                                                                         "100000000", "2500")));
  api.answer(Route::Order, FakeResponse::json(SwapApi::order_answer_2026(taker)));
  api.answer(Route::Execute, FakeResponse::json(SwapApi::execute_success_2026("5sig", "1", "1", "1", "1")));
  api.answer(Route::Search, FakeResponse::json(nlohmann::json::array({{{"id", mint}, {"decimals", 6}}})));
  ASSERT_TRUE(config::EnvStore::set(config::kSwapApiKeySetting, std::string(" ") + kKey + " ").ok());

  quorvel::testing::LogCapture log;
  ::testing::internal::CaptureStdout();
  const jupiter::JupiterClient quotes(api.swap_v1_url(), jupiter::JupiterClient::default_http_options());
  const runtime::Result<jupiter::JupiterQuote> quote = runtime::block_on(quotes.get_buy_quote(mint, 0.1, 500));
  const jupiter_ultra::UltraHttpClient ultra{http(), api.swap_v2_url()};
  const runtime::Result<net::HttpResponse> order = runtime::block_on(
      jupiter_ultra::send_order_request(ultra, {std::string(kWrappedSolMint), mint, 1, solana::to_base58(taker), {}}));
  const jupiter_ultra::ExecuteReply executed = runtime::block_on(jupiter_ultra::execute_order(ultra, {"AQ==", "r"}));
  const std::uint8_t decimals = runtime::block_on(jupiter_ultra::fetch_token_decimals_jupiter(ultra, mint));
  const std::string printed = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(quote.ok()) << quote.error();
  ASSERT_TRUE(order.ok()) << order.error();
  EXPECT_EQ(order->status, 200);
  ASSERT_TRUE(executed.answer.ok()) << executed.answer.error();
  EXPECT_EQ(executed.outcome, jupiter_ultra::ExecuteOutcome::Landed);
  EXPECT_EQ(decimals, 6);
  for (const Route route : {Route::Quote, Route::Order, Route::Execute, Route::Search}) {
    const auto asked = api.requests(route);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("x-api-key"), kKey);
  }
  EXPECT_THAT(printed, Not(HasSubstr(kKey)));
  for (const std::string& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr(kKey)));

  // Without the setting the calls go keyless: this fake refuses them.
  config::EnvStore::remove(config::kSwapApiKeySetting);
  const runtime::Result<net::HttpResponse> keyless = get(api, "/quote");
  ASSERT_TRUE(keyless.ok()) << keyless.error();
  EXPECT_EQ(keyless->status, 401);
  EXPECT_EQ(api.requests(Route::Quote).back().header("x-api-key"), std::nullopt);
}

// A 429 names when a slot frees (Unix seconds): until then no call goes out,
// and each is answered a 429 at once, which callers take as the rate limit.
TEST_F(SwapApiGateTest, A429PausesEveryCallUntilItsReset) {
  struct Case {
    const char* name;
    std::int64_t reset_after_s;
    std::chrono::seconds pause;
  };
  const Case cases[] = {
      {"reset in 30 s", 30, 30s},
      {"reset far off: the longest pause", 3600, kLongestSwapApiPause},
      {"reset passed", -5, 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end_swap_api_pause();
    wall_.set(kNowMs);
    SwapApi api;
    api.answer_in_turn(Route::Quote, {SwapApi::rate_limited_2026(kNowMs / 1000 + c.reset_after_s),
                                      FakeResponse::json({{"ok", true}})});
    quorvel::testing::LogCapture log;
    const runtime::Result<net::HttpResponse> limited = get(api, "/quote");
    ASSERT_TRUE(limited.ok()) << limited.error();
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(swap_api_paused_until_ms(), c.pause > 0s ? kNowMs + c.pause / 1ms : 0);
    if (c.pause > 0s) {
      EXPECT_TRUE(log.contains("Swap API rate limit (429): its calls pause for " + std::to_string(c.pause / 1s) + "s"));
      wall_.advance(c.pause - 1ms);
      const runtime::Result<net::HttpResponse> held = get(api, "/quote");
      ASSERT_TRUE(held.ok()) << held.error();
      EXPECT_EQ(held->status, 429);
      EXPECT_EQ(held->body, "Rate limit: swap API calls paused for 1s (Too Many Requests)");
      EXPECT_EQ(api.requests(Route::Quote).size(), 1u) << "nothing sent while paused";
      wall_.advance(1ms);
    }
    const runtime::Result<net::HttpResponse> again = get(api, "/quote");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(api.requests(Route::Quote).size(), 2u);
  }
}

// The peers' 429: the documented headers, the gateway's message.
TEST_F(SwapApiGateTest, ThePeersRateLimitAnswerPausesTheCalls) {
  const std::vector<nlohmann::json> found = quorvel::testing::swap_api_answers("/order?...", "body envelope");
  ASSERT_EQ(found.size(), 1u);
  const nlohmann::json& answer = found[0];
  const std::int64_t reset = std::stoll(answer.at("headers").at("x-ratelimit-reset").get<std::string>());
  wall_.set((reset - 10) * 1000);
  SwapApi api;
  FakeResponse limited = FakeResponse::json(answer.at("body"), 429);
  for (const auto& [name, value] : answer.at("headers").items()) limited.with_header(name, value.get<std::string>());
  api.answer(Route::Quote, limited);
  ASSERT_EQ(get(api, "/quote")->status, 429);
  EXPECT_EQ(swap_api_paused_until_ms(), reset * 1000);
}

}  // namespace
}  // namespace quorvel::swap
