// The JSON-RPC caller against the fake provider, which the tests of later
// RPC users script the same way.
#include <chrono>
#include <string>

#include <gmock/gmock.h>

#include "fakes/json_rpc_provider.hpp"
#include "net/http_client.hpp"
#include "runtime/runtime.hpp"
#include "solana/json_rpc.hpp"

namespace quorvel::solana {
namespace {

using fakes::RpcAnswer;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the runtime ends before the provider it has been
// talking to.
class JsonRpcCall : public ::testing::Test {
 protected:
  // Blocks the test until the coroutine has its reply. The default path carries a marker key in
  // its query, which the failure tests then search for in the error text.
  RpcReply call(const std::string& method, nlohmann::json params, std::chrono::milliseconds timeout = 5s,
                const std::string& path = "/?api-key=SECRETKEY") {
    return runtime::block_on(json_rpc_call(net::HttpClient(), provider_.url(path), method, std::move(params), timeout));
  }

  fakes::JsonRpcProvider provider_;
  runtime::ScopedRuntime runtime_;
};

TEST_F(JsonRpcCall, PostsOneCallWithSortedKeysAndIdOne) {
  provider_.answer("getBalance", RpcAnswer::result({{"value", 42}}));
  RpcReply reply = call("getBalance", {"Owner1", {{"commitment", "confirmed"}}});
  ASSERT_TRUE(reply.ok()) << reply.error;
  EXPECT_EQ(reply.answer, (nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"value", 42}}}}));

  const auto calls = provider_.calls("getBalance");
  ASSERT_EQ(calls.size(), 1u);
  // Comparing the raw text, not parsed JSON, pins the key order (id, jsonrpc, method, params) and
  // the absence of spaces.
  EXPECT_EQ(calls[0].body,
            R"({"id":1,"jsonrpc":"2.0","method":"getBalance","params":["Owner1",{"commitment":"confirmed"}]})");
  EXPECT_EQ(calls[0].target, "/?api-key=SECRETKEY");
  EXPECT_EQ(calls[0].params, (nlohmann::json{"Owner1", {{"commitment", "confirmed"}}}));
  // The list without a method filter has one entry too, so the call sent no further request under
  // another name.
  EXPECT_EQ(provider_.calls().size(), 1u);
}

// Errors are answers: the caller reads `error` whatever the status.
TEST_F(JsonRpcCall, ErrorObjectsAndAnyStatusComeBackAsTheAnswer) {
  // A body that parses as JSON makes the reply ok() even with status 500. The caller has to look
  // at `error` and the status itself.
  provider_.answer("sendTransaction",
                   RpcAnswer::error({{"code", -32002}, {"message", "Transaction simulation failed"}}).with_status(500));
  RpcReply reply = call("sendTransaction", {"AAAA"});
  ASSERT_TRUE(reply.ok()) << reply.error;
  EXPECT_EQ(reply.answer["error"]["code"], -32002);
  EXPECT_EQ(reply.status, 500);

  // Nothing is scripted for this method, so the fake provider answers with its own -32601 error
  // object.
  RpcReply unknown = call("getNothing", nlohmann::json::array());
  ASSERT_TRUE(unknown.ok()) << unknown.error;
  EXPECT_EQ(unknown.answer["error"], (nlohmann::json{{"code", -32601}, {"message", "Method not found"}}));
}

TEST_F(JsonRpcCall, ScriptedAnswersComeInTurnAndTheLastRepeats) {
  const nlohmann::json unseen{{"value", nlohmann::json::array({nullptr})}};
  const nlohmann::json finalized{
      {"value", nlohmann::json::array({nlohmann::json{{"confirmationStatus", "finalized"}}})}};
  // Three answers serve four calls: the first gets null, the second the 503 text, and the third
  // and fourth both get the finalized status.
  provider_.answer_in_turn("getSignatureStatuses", {RpcAnswer::result(unseen), RpcAnswer::raw("busy").with_status(503),
                                                    RpcAnswer::result(finalized)});
  EXPECT_TRUE(call("getSignatureStatuses", {{"sig"}}).answer["result"]["value"][0].is_null());
  const RpcReply busy = call("getSignatureStatuses", {{"sig"}});
  // The status is kept when the body cannot be parsed, so a caller can still tell a busy provider
  // from other failures.
  EXPECT_EQ(busy.failure, RpcReply::Failure::NotJson);
  EXPECT_EQ(busy.status, 503);
  for (int i = 0; i < 2; ++i) {
    RpcReply reply = call("getSignatureStatuses", {{"sig"}});
    ASSERT_TRUE(reply.ok()) << reply.error;
    EXPECT_EQ(reply.answer["result"]["value"][0]["confirmationStatus"], "finalized");
  }
  EXPECT_EQ(provider_.calls("getSignatureStatuses").size(), 4u);
}

TEST_F(JsonRpcCall, FailuresSayWhyWithoutThePathOrQuery) {
  provider_.answer("notJson", RpcAnswer::raw("<html>bad gateway</html>").with_status(502));
  provider_.answer("dropped", RpcAnswer::dropped());
  // The answer is due after an hour against a limit of 300 ms, so the timeout ends this call,
  // however slow the machine.
  provider_.answer("slow", RpcAnswer::result(1).after(1h));
  struct Case {
    const char* method;
    std::chrono::milliseconds timeout;
    RpcReply::Failure failure;
    const char* error;
  } cases[] = {
      {"notJson", 5s, RpcReply::Failure::NotJson, "at line 1 column 1"},
      {"dropped", 5s, RpcReply::Failure::Transport, ""},
      {"slow", 300ms, RpcReply::Failure::Transport, "timed out"},
  };
  for (const Case& c : cases) {
    RpcReply reply = call(c.method, nlohmann::json::array(), c.timeout);
    ASSERT_FALSE(reply.ok()) << c.method;
    EXPECT_EQ(reply.failure, c.failure) << c.method;
    EXPECT_THAT(reply.error, HasSubstr(c.error)) << c.method;
    // Both the key and the name of its query parameter must be missing from the error, since error
    // text may end up in logs.
    EXPECT_THAT(reply.error, Not(HasSubstr("SECRETKEY"))) << c.method;
    EXPECT_THAT(reply.error, Not(HasSubstr("api-key"))) << c.method;
  }
}

TEST_F(JsonRpcCall, NoProviderIsATransportFailure) {
  // The URL is taken inside the scope and used after it, when the provider that served that
  // address has been destroyed.
  std::string url;
  {
    fakes::JsonRpcProvider gone;
    url = gone.url("/?api-key=SECRETKEY");
  }
  // The fixture's call() would build its URL from the running provider_, so the request is made
  // directly here.
  RpcReply reply = runtime::block_on(json_rpc_call(net::HttpClient(), url, "getHealth", nlohmann::json::array(), 5s));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.failure, RpcReply::Failure::Transport);
  EXPECT_THAT(reply.error, Not(HasSubstr("SECRETKEY")));
}

}  // namespace
}  // namespace quorvel::solana
