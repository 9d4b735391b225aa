/*
 * Exercises the network fee look-up against a fake RPC provider: what is posted, how the answer
 * becomes a fee in SOL, what is logged and which counters move. An answer with a success status
 * but no usable value yields the 5000-lamport fallback and counts as a success, a non-success
 * status yields the same fallback and counts as a failure, and a broken exchange or unparsable
 * body is an error that moves neither counter. The later tests cover how the calculator picks its
 * URL and how it combines this look-up with the priority fee.
 */
#include <chrono>
#include <cmath>

#include "dynamic_fees_fixture.hpp"
#include "solana/base64.hpp"

namespace quorvel::fees {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

class NetworkFeeTest : public DynamicFeesTest {};

TEST_F(NetworkFeeTest, PostsTheMessageAndReadsAWholeNonNegativeValue) {
  struct Case {
    const char* name;
    RpcAnswer answer;
    double fee;
  };
  // Lamports are divided by 1e9, so 7500 becomes 0.0000075 SOL. Zero is a valid fee and is kept,
  // while -1, null and even 7500.0 are refused: the value has to be a non-negative JSON integer,
  // or the fallback of 0.000005 is used.
  const Case cases[] = {
      {"zero", RpcAnswer::result({{"context", {{"slot", 1}}}, {"value", 0}}), 0.0},
      {"7,500", RpcAnswer::result({{"value", 7500}}), 0.0000075},
      {"with a decimal point", RpcAnswer::result({{"value", 7500.0}}), 0.000005},
      {"negative", RpcAnswer::result({{"value", -1}}), 0.000005},
      {"null", RpcAnswer::result({{"value", nullptr}}), 0.000005},
      {"absent", RpcAnswer::result({{"context", {{"slot", 1}}}}), 0.000005},
      {"result not an object", RpcAnswer::result(7500), 0.000005},
      {"JSON-RPC error", RpcAnswer::error({{"code", -32602}, {"message", "invalid message"}}), 0.000005},
  };
  // Mirrors the running mean the statistics should hold. Fallback fees enter it too: after 0, 7500
  // and the first 5000 lamports it stands at 12500 / 3.
  double mean = 0.0;
  std::uint64_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_.answer("getFeeForMessage", c.answer);
    const runtime::Result<double> fee = network_fee();
    ASSERT_TRUE(fee.ok()) << fee.error();
    EXPECT_DOUBLE_EQ(*fee, c.fee);
    ++n;
    mean = (mean * static_cast<double>(n - 1) + c.fee) / static_cast<double>(n);
    const DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
    EXPECT_EQ(stats.network_fee_successes, n);
    EXPECT_DOUBLE_EQ(stats.last_network_fee, c.fee);
    EXPECT_DOUBLE_EQ(stats.avg_network_fee_sol, mean);
  }
  const auto calls = provider_.calls("getFeeForMessage");
  ASSERT_EQ(calls.size(), std::size(cases));
  EXPECT_EQ(calls[0].body, R"({"id":"network-fee","jsonrpc":"2.0","method":"getFeeForMessage","params":["AQID"]})");
  EXPECT_EQ(calls[0].target, "/?api-key=K1") << "the network fee goes to the RPC URL itself";
  const DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
  // The counters are cumulative over the loop, and the JSON-RPC error case is in the table as
  // well, so zero failures shows that an error object under status 200 is not counted as one.
  EXPECT_EQ(stats.network_fee_requests, std::size(cases));
  EXPECT_EQ(stats.network_fee_failures, 0u);
  EXPECT_EQ(stats.priority_fee_requests, 0u);
}

TEST_F(NetworkFeeTest, LogsTheRequestTheAnswerAndTheFeeWithoutTheKey) {
  provider_.answer("getFeeForMessage", RpcAnswer::result({{"value", 7500}}));
  quorvel::testing::LogCapture log;
  ASSERT_TRUE(network_fee().ok());
  const std::string base = provider_.url("");
  // The whole list is compared, so an extra line would fail the test too. The payload is logged
  // indented by two spaces, the response body as it arrived, and the key is replaced in the URL.
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "🚀 [HELIUS][REQUEST][NETWORK] url=" + base +
                                   "/?api-key=<REDACTED> payload={\n  \"id\": \"network-fee\",\n  \"jsonrpc\": \"2.0\",\n"
                                   "  \"method\": \"getFeeForMessage\",\n  \"params\": [\n    \"AQID\"\n  ]\n}",
                               R"(📩 [HELIUS][RESPONSE][NETWORK] status=200 OK body={"id":"network-fee","jsonrpc":"2.0","result":{"value":7500}})",
                               "✅ Dynamic network fee: 0.0000075 SOL (7500 lamports)",
                           }));
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("K1"), std::string::npos) << line;
}

TEST_F(NetworkFeeTest, FailuresCountAndAnswerAsTheyShould) {
  struct Case {
    const char* name;
    RpcAnswer answer;
    std::optional<double> fee;  // none: an error
    const char* error;          // its beginning
    std::uint64_t failures;     // network_fee_failures afterwards
    const char* logged;         // part of the answer's log line, "" when none
  };
  // The failure column is a running total: the two HTTP statuses raise it to 2, and the cases
  // after them leave it there because they return an error instead of a fee. The newline in "busy"
  // must reach the log escaped, so that one answer stays on one line.
  const Case cases[] = {
      {"server error", RpcAnswer::raw("busy\n").with_status(500), 0.000005, "", 1,
       "📩 [HELIUS][RESPONSE][NETWORK] status=500 Internal Server Error body=busy\\n"},
      {"rate limited", RpcAnswer::raw("{}").with_status(429), 0.000005, "", 2, "status=429 Too Many Requests"},
      {"not JSON", RpcAnswer::raw("<html>"), std::nullopt, "Failed to parse Helius network fee JSON: ", 2,
       "status=200 OK body=<html>"},
      {"dropped", RpcAnswer::dropped(), std::nullopt, "", 2, ""},
      {"later than 3 s", RpcAnswer::result({{"value", 1}}).after(8s), std::nullopt, "", 2, ""},
  };
  std::uint64_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_.answer("getFeeForMessage", c.answer);
    quorvel::testing::LogCapture log;
    const runtime::Result<double> fee = network_fee();
    ++requests;
    expect_fee(fee, c.fee, c.error);
    const DynamicFeeStats stats = get_dynamic_fee_stats_snapshot();
    EXPECT_EQ(stats.network_fee_requests, requests);
    EXPECT_EQ(stats.network_fee_failures, c.failures);
    EXPECT_EQ(stats.network_fee_successes, 0u);
    const std::vector<std::string> lines = messages(log);
    // An empty expected text has '\0' as its first character, which selects the single request
    // line of an exchange that got no answer.
    EXPECT_EQ(lines.size(), *c.logged ? 2u : 1u) << "the request line, then the answer's when one came";
    if (*c.logged) EXPECT_THAT(lines.back(), HasSubstr(c.logged));
    EXPECT_FALSE(log.contains("ERROR")) << "a failing network look-up logs no error line";
  }
}

TEST_F(NetworkFeeTest, TheCalculatorTakesItsUrlFromTheSettingAtConstruction) {
  struct Case {
    const char* name;
    std::optional<std::string> setting;  // none: unset
    std::string rpc_url;
  };
  const std::string base = provider_.url("");
  // Unset and empty differ: an unset variable falls back to the mainnet base, while an empty one
  // is kept as an empty URL. A value that is not valid UTF-8 is treated as unset, and another
  // provider's URL is taken unchanged, trailing slash included.
  const Case cases[] = {
      {"unset", std::nullopt, base},
      {"empty", "", ""},
      {"not UTF-8", "https://rpc.example/\xff", base},
      {"another provider", "https://quicknode.example/TOKEN/", "https://quicknode.example/TOKEN/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_rpc_url(c.setting);
    EXPECT_EQ(DynamicFeeCalculator().rpc_url(), c.rpc_url);
  }
  // With the RPC URL removed, the mainnet setting decides. Here blank does count as missing,
  // unlike an empty HELIUS_RPC_URL, so the built-in public address is used.
  config::EnvStore::remove("HELIUS_RPC_URL");
  set("HELIUS_MAINNET_URL", "  ");
  EXPECT_EQ(DynamicFeeCalculator().rpc_url(), "https://mainnet.helius-rpc.com") << "a blank setting is none";
}

TEST_F(NetworkFeeTest, AnEmptyRpcUrlFailsWithTheClientsError) {
  set("HELIUS_RPC_URL", "");
  const runtime::Result<double> fee = network_fee();
  ASSERT_FALSE(fee.ok());
  EXPECT_FALSE(fee.error().empty());
  EXPECT_TRUE(provider_.calls().empty());
  // The request is counted before it is attempted, so the counter moves although nothing reached
  // the provider.
  EXPECT_EQ(get_dynamic_fee_stats_snapshot().network_fee_requests, 1u);
}

TEST_F(NetworkFeeTest, ThePairAsksPriorityThenNetworkOnTheSample) {
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::result({{"priorityFeeEstimate", 61725}}));
  provider_.answer("getFeeForMessage", RpcAnswer::result({{"value", 5000}}));
  const NetworkAndPriorityFees fees = runtime::block_on(DynamicFeeCalculator().fetch_network_and_priority_fees());
  // 61,725 micro-lamports times 200,000 units is 12,345 lamports, or 0.000012345 SOL.
  EXPECT_DOUBLE_EQ(fees.priority_fee_sol, 0.000012345);
  EXPECT_DOUBLE_EQ(fees.network_fee_sol, 0.000005);

  const auto calls = provider_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "getPriorityFeeEstimate");
  EXPECT_EQ(calls[1].method, "getFeeForMessage");
  const std::string sample = calls[1].params.at(0).get<std::string>();
  // 296 base64 characters are 74 groups of four, at most 222 bytes; one padding character brings
  // that down to the 221 checked below.
  EXPECT_EQ(sample.size(), 296u);
  const runtime::Result<solana::Bytes> bytes = solana::base64_decode(sample);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  ASSERT_EQ(bytes->size(), 221u);
  EXPECT_EQ((*bytes)[0], 1) << "one signature";
  EXPECT_EQ(std::count(bytes->begin() + 1, bytes->begin() + 65, 0), 64) << "of zero bytes";
  // Byte 0 is the signature count and bytes 1 to 64 the signature, so the message header starts at
  // 65: one required signer, no read-only signed account and one read-only unsigned account.
  EXPECT_EQ(solana::Bytes(bytes->begin() + 65, bytes->begin() + 68), (solana::Bytes{1, 0, 1}));
}

TEST_F(NetworkFeeTest, ThePairNeverFails) {
  struct Case {
    const char* name;
    std::optional<std::string> rpc_url;  // none: unset
  };
  provider_.answer("getPriorityFeeEstimate", RpcAnswer::dropped());
  provider_.answer("getFeeForMessage", RpcAnswer::raw("not json"));
  for (const Case& c : {Case{"both fail", provider_.url("/?api-key=K1")}, Case{"no key, no answer", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    use_rpc_url(c.rpc_url);
    // The pair is returned as plain values and not as a Result, so each look-up's error has to be
    // replaced by its own fallback: 0.00005 for priority and 0.000005 for network.
    const NetworkAndPriorityFees fees = runtime::block_on(DynamicFeeCalculator().fetch_network_and_priority_fees());
    EXPECT_DOUBLE_EQ(fees.priority_fee_sol, 0.00005);
    EXPECT_DOUBLE_EQ(fees.network_fee_sol, 0.000005);
  }
  // Only the first case has a key to send, and its dropped request is not repeated, hence one
  // priority call. The network look-up needs no key and is sent in both cases.
  EXPECT_EQ(provider_.calls("getPriorityFeeEstimate").size(), 1u) << "without a key nothing is asked";
  EXPECT_EQ(provider_.calls("getFeeForMessage").size(), 2u) << "the unset URL is the mainnet base";
}

}  // namespace
}  // namespace quorvel::fees
