/*
 * Exercises the priority fee look-up and its 30-second cache, with a fake provider for the answers
 * and a manual clock for age and latency. An estimate is turned into SOL, clamped, cached and
 * averaged; a cached fee is returned before the URL is looked at and counts as a hit, not as a
 * request. Answers with a success status are cached even when they lead to the fallback, whereas
 * HTTP failures, transport errors and unusable URLs are not. The cache and counters outlive a
 * single call, so tests that need a new request first move the clock.
 */
#include <chrono>
#include <vector>

#include "dynamic_fees_fixture.hpp"
#include "fakes/http_server.hpp"
#include "support/peer_answers.hpp"

namespace quorvel::fees {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Bodies are compared as text, so this relies on the library's sorted object keys and compact
// output.
constexpr const char* kPriorityBody =
    R"({"id":"helius-priority-fee","jsonrpc":"2.0","method":"getPriorityFeeEstimate",)"
    R"("params":[{"accountKeys":[],"options":{"includeAllPriorityFeeLevels":true}}]})";

// A step of exactly 30 seconds is enough, because a fee of that age already counts as stale.
class PriorityFeeTest : public DynamicFeesTest {
 protected:
  // Past the cache's 30 seconds.
  void let_the_cache_go_stale() { clock_.advance(30s); }
};

TEST_F(PriorityFeeTest, TheAnswerIsReadClampedAndAveraged) {
  struct Case {
    const char* name;
    json result;
    double fee;
  };
  // The fee is the estimate times 200,000 units, divided by 1e15, then held between 0.00001 and
  // 0.001 SOL. So 10,000,000 would give 0.002 and is cut to 0.001, and -5 is raised to 0.00001,
  // while 61727.5 keeps its half lamport. The medium level is read when the estimate is absent; an
  // estimate of the wrong type goes straight to the 0.00005 fallback even though a medium level is
  // there.
  const Case cases[] = {
      {"estimate 0", {{"priorityFeeEstimate", 0}}, 0.00001},
      {"estimate 61,725", {{"priorityFeeEstimate", 61725}}, 0.000012345},
      {"estimate 10,000,000", {{"priorityFeeEstimate", 10000000}}, 0.001},
      {"estimate -5", {{"priorityFeeEstimate", -5}}, 0.00001},
      {"fractional estimate", {{"priorityFeeEstimate", 61727.5}}, 0.0000123455},
      {"estimate not a number", {{"priorityFeeEstimate", "x"}, {"priorityFeeLevels", {{"medium", 150000}}}}, 0.00005},
      {"only the medium level", {{"priorityFeeLevels", {{"medium", 150000}, {"high", 90000}}}}, 0.00003},
      {"levels without medium", {{"priorityFeeLevels", {{"high", 90000}}}}, 0.00005},
      {"neither member", {{"other", 1}}, 0.00005},
      {"result not an object", 12345, 0.00005},
  };
  double mean = 0.0;
  std::uint64_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the previous case's fee would be served from the cache, and the new answer
    // would never be requested.
    let_the_cache_go_stale();
    provider_.answer("getPriorityFeeEstimate", RpcAnswer::result(c.result));
    const runtime::Result<double> fee = priority_fee();
    ASSERT_TRUE(fee.ok()) << fee.error();
    EXPECT_DOUBLE_EQ(*fee, c.fee);
    ++n;
    // The mean takes in the clamped and fallback fees as returned, not the raw estimates.
    mean = (mean * static_cast<double>(n - 1) + c.fee) / static_cast<double>(n);
    const DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
    EXPECT_EQ(stats.priority_fee_requests, n);
    EXPECT_EQ(stats.priority_fee_successes, n);
    EXPECT_DOUBLE_EQ(stats.last_priority_fee, c.fee);
    EXPECT_DOUBLE_EQ(stats.avg_priority_fee_sol, mean);
  }
  const auto calls = provider_.calls("getPriorityFeeEstimate");
  ASSERT_EQ(calls.size(), std::size(cases));
  EXPECT_EQ(calls[0].body, kPriorityBody);
  EXPECT_EQ(calls[0].target, "/?api-key=K1");
}

// The estimate is a price in micro-lamports per compute unit: the fee of a
// transaction is that price times its units, here the 200,000 of one that
// sets no limit.
TEST_F(PriorityFeeTest, TheEstimateIsPricedPerComputeUnit) {
  // 187,500 times 120,000 is 2.25e10 micro-lamports, which is 22,500 lamports or 0.0000225 SOL.
  // The zero price below stays 0.0, so the lower bound belongs to the look-up and not to this
  // conversion.
  EXPECT_DOUBLE_EQ(priority_fee_sol(187500.0, 120000), 0.0000225);
  EXPECT_DOUBLE_EQ(priority_fee_sol(187500.0, 200000), 0.0000375);
  EXPECT_DOUBLE_EQ(priority_fee_sol(0.0, 200000), 0.0);
  struct Row {
    const char* id;
    double fee;
  };
  // The rows match the recorded answers by position. At 200,000 units, 187,500 gives 37,500
  // lamports and 95,000 gives 19,000.
  const Row rows[] = {
      {"q1", 0.0000375},  // the recommended estimate, 187,500
      {"q2", 0.000019},   // all levels: the medium one, 95,000
      {"q3", 0.00005},    // an error object: the fallback
  };
  const std::vector<json> answers = quorvel::testing::peer_answers("helius-priority-fee-2026-12.composed.jsonl");
  ASSERT_EQ(answers.size(), std::size(rows));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    // Checks the pairing, so a reordered answers file fails here and not with a puzzling fee
    // mismatch.
    ASSERT_EQ(answers[i].at("request").at("id"), rows[i].id);
    let_the_cache_go_stale();
    provider_.answer("getPriorityFeeEstimate", RpcAnswer::raw(answers[i].at("response").dump()));
    const runtime::Result<double> fee = priority_fee();
    ASSERT_TRUE(fee.ok()) << fee.error();
    EXPECT_DOUBLE_EQ(*fee, rows[i].fee);
  }
}

TEST_F(PriorityFeeTest, AFreshFeeAnswersEveryoneForUnderThirtySeconds) {
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::result({{"priorityFeeEstimate", 61725}}));
  ASSERT_DOUBLE_EQ(priority_fee().value(), 0.000012345);
  // A different answer is prepared so that a second request would show: it would return 0.00003 in
  // place of the cached 0.000012345.
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::result({{"priorityFeeEstimate", 150000}}));

  quorvel::testing::LogCapture log;
  clock_.advance(29'900ms);
  set("HELIUS_RPC_URL", "https://quicknode.example/TOKEN/");  // the cache has no key
  // The URL now names a provider for which a look-up would give 0.00005. Getting the old fee with
  // no log line shows that the cache is consulted first.
  EXPECT_DOUBLE_EQ(priority_fee().value(), 0.000012345);
  EXPECT_TRUE(messages(log).empty());
  DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
  EXPECT_EQ(stats.cache_hits, 1u);
  EXPECT_EQ(stats.priority_fee_requests, 1u);

  set("HELIUS_RPC_URL", provider_.url("/?api-key=K1"));
  clock_.advance(100ms);
  // The age is now 29.9 s + 0.1 s since the fee was fetched. The hit in between must not have
  // renewed it, or the fee would be 0.1 s old and still be served.
  EXPECT_DOUBLE_EQ(priority_fee().value(), 0.00003) << "30.0 s is stale";
  stats = get_dynamic_fee_stats_snapshot();
  EXPECT_EQ(stats.cache_hits, 1u);
  EXPECT_EQ(stats.priority_fee_requests, 2u);
  EXPECT_EQ(provider_.calls("getPriorityFeeEstimate").size(), 2u);
}

TEST_F(PriorityFeeTest, AnErrorObjectIsAFallbackThatIsCached) {
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::error({{"code", -32603}, {"message", "internal"}}));
  // The HTTP exchange itself succeeded, so this fallback is stored, counted as a success and
  // averaged like a real fee. The second call, 10 seconds later, is therefore a hit and sends
  // nothing.
  EXPECT_DOUBLE_EQ(priority_fee().value(), 0.00005);
  clock_.advance(10s);
  EXPECT_DOUBLE_EQ(priority_fee().value(), 0.00005);
  const DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
  EXPECT_EQ(stats.priority_fee_successes, 1u);
  EXPECT_DOUBLE_EQ(stats.avg_priority_fee_sol, 0.00005);
  EXPECT_EQ(stats.cache_hits, 1u);
  EXPECT_EQ(provider_.calls().size(), 1u);
}

TEST_F(PriorityFeeTest, FailuresLeaveTheCacheAlone) {
  struct Case {
    const char* name;
    RpcAnswer answer;
    std::optional<double> fee;  // none: an error
    const char* error;          // its beginning
    std::uint64_t failures;     // priority_fee_failures afterwards
  };
  // Only the 429 status raises the failure counter, and it still returns a usable fee. The other
  // three return errors and leave the counter at 1.
  const Case cases[] = {
      {"rate limited", RpcAnswer::raw("slow\tdown").with_status(429), 0.00005, "", 1},
      {"not JSON", RpcAnswer::raw("<html>"), std::nullopt, "Failed to parse Helius priority fee JSON: ", 1},
      {"dropped", RpcAnswer::dropped(), std::nullopt, "", 1},
      {"hung", RpcAnswer::result({{"priorityFeeEstimate", 1}}).after(1h), std::nullopt, "", 1},
  };
  std::uint64_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_.answer("getPriorityFeeEstimate", c.answer);
    quorvel::testing::LogCapture log;
    const runtime::Result<double> fee = priority_fee();
    // The clock is not moved between cases here, so had one of them stored its fee, the next call
    // would be a hit and this count would run ahead of the statistics.
    ++requests;
    expect_fee(fee, c.fee, c.error);
    const DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
    EXPECT_EQ(stats.priority_fee_requests, requests) << "nothing was cached";
    EXPECT_EQ(stats.priority_fee_failures, c.failures);
    EXPECT_EQ(stats.priority_fee_successes, 0u);
    EXPECT_EQ(stats.cache_hits, 0u);
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("K1"), std::string::npos) << line;
  }
}

TEST_F(PriorityFeeTest, ANonSuccessStatusLogsOneErrorLine) {
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::raw("slow\tdown").with_status(429));
  quorvel::testing::LogCapture log;
  ASSERT_DOUBLE_EQ(priority_fee().value(), 0.00005);
  const std::vector<std::string> lines = messages(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "🚀 [HELIUS][REQUEST][PRIORITY] url=" + provider_.url("") +
                          "/?api-key=<REDACTED> payload={\n  \"id\": \"helius-priority-fee\",\n  \"jsonrpc\": \"2.0\",\n"
                          "  \"method\": \"getPriorityFeeEstimate\",\n  \"params\": [\n    {\n"
                          "      \"accountKeys\": [],\n      \"options\": {\n"
                          "        \"includeAllPriorityFeeLevels\": true\n      }\n    }\n  ]\n}");
  // Latency is 0 because nothing moves the manual clock during the exchange. The tab in the body
  // is written as a backslash and a t, in this line and in the error line.
  EXPECT_EQ(lines[1], "📩 [HELIUS][RESPONSE][PRIORITY] status=429 Too Many Requests latency_ms=0 body=slow\\tdown");
  EXPECT_EQ(lines[2], "❌ [HELIUS][HTTP][PRIORITY] Non-success status 429 Too Many Requests body=slow\\tdown");
  EXPECT_EQ(log.count("ERROR "), 1u);
}

TEST_F(PriorityFeeTest, TheKeyComesFromTheRpcUrlAndTheRequestGoesToTheMainnetBase) {
  struct Case {
    const char* name;
    std::string rpc_url;
    const char* target;  // as the mainnet base received it
  };
  // Port 1 is not the fake's port, so a request that arrives shows that the RPC URL supplied the
  // key but not the destination. The key runs from the marker to the end of the text or to the
  // next marker, which is why "&x=1" stays attached and the second key is dropped. An empty key
  // still counts as a key.
  const Case cases[] = {
      {"another Helius host", "http://127.0.0.1:1/devnet/?api-key=K1", "/?api-key=K1"},
      {"a parameter after the key", "http://127.0.0.1:1/?api-key=K1&x=1", "/?api-key=K1&x=1"},
      {"up to a second marker", "http://127.0.0.1:1/?api-key=K1api-key=K2", "/?api-key=K1"},
      {"an empty key", "http://127.0.0.1:1/?api-key=", "/?api-key="},
  };
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::result({{"priorityFeeEstimate", 61725}}));
  quorvel::testing::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A cached fee would send nothing, and the last recorded target would then be the previous
    // case's.
    let_the_cache_go_stale();
    set("HELIUS_RPC_URL", c.rpc_url);
    ASSERT_TRUE(priority_fee().ok());
    EXPECT_EQ(provider_.calls().back().target, c.target);
  }
  // Everything taken as the key is masked, including the "&x=1" tail, so all the cases log the
  // same URL.
  EXPECT_EQ(log.count("url=" + provider_.url("") + "/?api-key=<REDACTED> payload="), std::size(cases));
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("K1"), std::string::npos) << line;
}

TEST_F(PriorityFeeTest, UrlsThatAreNotHeliusOrHaveNoKeyAskNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> rpc_url;  // none: unset, the mainnet base
    std::optional<double> fee;           // none: the error
  };
  const Case cases[] = {
      {"another provider", "http://localhost:1/?api-key=K1", 0.00005},
      {"empty", "", 0.00005},
      {"no key", "http://127.0.0.1:1/", std::nullopt},
      {"unset", std::nullopt, std::nullopt},
  };
  quorvel::testing::LogCapture log;
  std::uint64_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_rpc_url(c.rpc_url);
    const runtime::Result<double> fee = priority_fee();
    expect_fee(fee, c.fee, "No API key found in Helius RPC URL");
    // The shared helper is given the text as a beginning; this compares the whole message.
    if (!fee.ok()) EXPECT_EQ(fee.error(), "No API key found in Helius RPC URL");
    const DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
    // Each call counts as a request although none is sent, and neither outcome counts as a
    // success.
    EXPECT_EQ(stats.priority_fee_requests, ++requests);
    EXPECT_EQ(stats.priority_fee_successes, 0u);
    EXPECT_EQ(stats.cache_hits, 0u) << "nothing was cached";
  }
  EXPECT_TRUE(provider_.calls().empty());
  EXPECT_TRUE(messages(log).empty());
}

// The latency runs on the manual clock: the fake moves it while it answers.
TEST_F(PriorityFeeTest, TheLatencyIsTheRequestsWholeMillisecondsAveraged) {
  // Declared before the server, so it is destroyed after it and the handler's reference stays
  // valid for as long as the server exists.
  int answered = 0;
  fakes::HttpServer helius;
  helius.otherwise([this, &answered](const fakes::RecordedRequest&) {
    // The increment happens within this line, so the first request advances the clock by 120.7 ms
    // and then sees 1 below, choosing 61725. The second leaves the clock alone and gets 150000.
    clock_.advance(answered++ == 0 ? 120'700us : 0us);
    return fakes::FakeResponse::json({{"result", {{"priorityFeeEstimate", answered == 1 ? 61725 : 150000}}}});
  });
  set("HELIUS_MAINNET_URL", helius.url(""));
  quorvel::testing::LogCapture log;
  ASSERT_DOUBLE_EQ(priority_fee().value(), 0.000012345);
  // 120.7 ms is cut to 120, not rounded to 121.
  EXPECT_DOUBLE_EQ(get_dynamic_fee_stats_snapshot().api_latency_ms, 120.0);
  EXPECT_TRUE(log.contains("📩 [HELIUS][RESPONSE][PRIORITY] status=200 OK latency_ms=120 body="));
  EXPECT_TRUE(log.contains("✅ Dynamic priority fee: 0.000012345 SOL (120ms)"));

  let_the_cache_go_stale();
  ASSERT_DOUBLE_EQ(priority_fee().value(), 0.00003);
  const DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
  // The second request took 0 ms, so the mean is (120 + 0) / 2. Had the fraction been kept, it
  // would be 60.35.
  EXPECT_DOUBLE_EQ(stats.api_latency_ms, 60.0);
  EXPECT_DOUBLE_EQ(stats.avg_priority_fee_sol, (0.000012345 + 0.00003) / 2);
  EXPECT_EQ(helius.request_count(), 2u);
}

}  // namespace
}  // namespace quorvel::fees
