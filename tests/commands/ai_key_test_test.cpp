/*
 * Runs the API key test against one fake server that plays all three AI services, and checks both
 * ends of the exchange: the request that went out and the result that came back. A test scripts
 * the fake's answer for a service, runs the request to completion, then reads the recorded
 * requests and the captured log. Requests pile up within a test, so counts taken late in a test
 * cover everything sent before. Two tests also search the whole log for the key, which must not
 * appear in it.
 */
#include "commands/ai_key_test.hpp"

#include <chrono>
#include <string>

#include <gmock/gmock.h>

#include "fakes/ai_services.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorvel::commands {
namespace {

using fakes::AiServices;
using fakes::FakeResponse;
using nlohmann::json;
using Service = AiServices::Service;

constexpr const char* kPrompt = "Respond with exactly: 'API key is valid and working'";
// Searched for as a substring of log lines, so it has to stay a text that no log line would hold
// by chance.
constexpr const char* kKey = "sk-test-secret-key";

class AiKeyTest : public ::testing::Test {
 protected:
  // All three URLs are the same fake, which leaves the request itself to tell the services apart.
  // The client is given the fake's certificate as its CA, without which the connection would not
  // be accepted.
  stats::AiServiceEndpoints endpoints(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    net::HttpClientOptions options;
    options.ca_pem = fake_.cert_pem();
    return {fake_.url(), fake_.url(), fake_.url(), net::HttpClient(std::move(options)), timeout};
  }
  runtime::Result<json> test(const std::string& service, const std::string& key = kKey) const {
    return runtime::block_on(test_ai_api_key_request(service, key, endpoints()));
  }

  ::quorvel::testing::LogCapture log;
  // Declared before the fake, so it is destroyed after it and the fake never outlives the runtime.
  runtime::ScopedRuntime runtime_;
  AiServices fake_;
};

// The body OpenAI and Anthropic share, apart from the name of the token limit. nlohmann::json
// sorts object keys, so the dump has one fixed order (limit, messages, model) and can be compared
// as text.
json chat(const char* limit, const char* model) {
  return {{limit, 50}, {"messages", json::array({{{"content", kPrompt}, {"role", "user"}}})}, {"model", model}};
}

TEST_F(AiKeyTest, EachServiceGetsItsRequestWithTheKeyInAHeader) {
  struct Case {
    Service service;
    const char* name;
    const char* message;
    net::HttpHeaders headers;
    std::string target;
    std::string body;
  };
  const Case cases[] = {
      {Service::OpenAi, "openai", "OpenAI API key is valid",
       {{"Authorization", std::string("Bearer ") + kKey}, {"Content-Type", "application/json"}},
       "/v1/chat/completions", chat("max_completion_tokens", "gpt-6-luna").dump()},
      {Service::Anthropic, "anthropic", "Anthropic API key is valid",
       {{"x-api-key", kKey}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}},
       "/v1/messages", chat("max_tokens", "claude-haiku-4-5").dump()},
      {Service::Gemini, "gemini", "Gemini API key is valid",
       {{"x-goog-api-key", kKey}, {"Content-Type", "application/json"}},
       "/v1beta/models/gemini-3.5-flash-lite:generateContent",
       json{{"contents", json::array({{{"parts", json::array({{{"text", kPrompt}}})}}})}}.dump()},
  };
  for (const auto& c : cases) {
    // Whatever a 2xx answer says, the key counts as valid.
    fake_.answer(c.service, FakeResponse::json({{"error", "quota"}}, 203));
    const runtime::Result<json> result = test(c.name);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(result->dump(), json({{"message", c.message}, {"success", true}}).dump());
    const auto sent = fake_.requests(c.service);
    // Stops here on an empty list, since the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, c.target) << "nothing in the query";
    // Only the listed headers are compared; others the client adds go unnoticed.
    for (const auto& [name, value] : c.headers) EXPECT_EQ(sent[0].header(name), value) << c.name << " " << name;
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_TRUE(log.contains(std::string("✅ ") + c.name + " API key test successful"));
  }
  // One request per service, so no case sent anything to a second service.
  EXPECT_EQ(fake_.request_count(), 3u);
  EXPECT_TRUE(log.contains("🧪 Testing gemini API key..."));
  for (const auto& line : log.lines()) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(kKey))) << line;
}

// An HTTP answer outside 2xx becomes "API key invalid" with status and body, while a request that
// gets no answer becomes "API test failed".
TEST_F(AiKeyTest, RefusalsAndFailuresAreToldApart) {
  struct Case {
    const char* name;
    Service service;
    FakeResponse answer;
    std::string error;
  };
  // The body is appended even when empty, which leaves a message ending in a colon and a space.
  // Status 599 has no reason phrase and gets a placeholder. The redirect points back at the fake,
  // yet the 302 itself is reported, so it was not followed.
  const Case cases[] = {
      {"openai", Service::OpenAi, FakeResponse::text(R"({"error":"bad key"})", 401),
       R"(OpenAI API key invalid (status: 401 Unauthorized): {"error":"bad key"})"},
      {"gemini", Service::Gemini, FakeResponse::text("", 400), "Gemini API key invalid (status: 400 Bad Request): "},
      {"anthropic", Service::Anthropic, FakeResponse::text("odd", 599),
       "Anthropic API key invalid (status: 599 <unknown status code>): odd"},
      {"openai", Service::OpenAi, FakeResponse::redirect(fake_.url() + "/elsewhere"),
       "OpenAI API key invalid (status: 302 Found): "},
  };
  for (const auto& c : cases) {
    fake_.answer(c.service, c.answer);
    const runtime::Result<json> result = test(c.name);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(log.contains(std::string("❌ ") + c.name + " API key test failed: " + c.error));
  }

  // An unsupported name sends nothing.
  const std::size_t sent = fake_.request_count();
  // Names are matched exactly: neither capitals nor a trailing space are forgiven, and the name is
  // echoed unchanged.
  for (const char* name : {"OpenAI", "Gemini", "", "openai "}) {
    const runtime::Result<json> result = test(name);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), std::string("Unsupported AI service: ") + name);
  }
  EXPECT_EQ(fake_.request_count(), sent);

  // A service that stays silent past the bound.
  fake_.answer(Service::Gemini, FakeResponse::text("late").after(std::chrono::minutes(5)));
  // The 300 ms bound ends the wait long before the five-minute answer; with the default of 30
  // seconds the test would take that long.
  const runtime::Result<json> silent = runtime::block_on(test_ai_api_key_request("gemini", kKey, endpoints(std::chrono::milliseconds(300))));
  ASSERT_FALSE(silent.ok());
  EXPECT_THAT(silent.error(), ::testing::StartsWith("Gemini API test failed: "));
  for (const auto& line : log.lines()) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(kKey))) << line;
}

TEST_F(AiKeyTest, ARefusedModelIsNamedWithItsSetting) {
  struct Case {
    Service service;
    const char* name;
    const char* model;
    std::string error;
  };
  const Case cases[] = {
      {Service::OpenAi, "openai", "gpt-4o-mini",
       "OpenAI: model gpt-4o-mini is not available - set OPENAI_MODEL in settings.conf"},
      {Service::Anthropic, "anthropic", "claude-3-haiku-20240307",
       "Anthropic: model claude-3-haiku-20240307 is not available - set ANTHROPIC_MODEL in settings.conf"},
      {Service::Gemini, "gemini", "gemini-2.0-flash-exp",
       "Gemini: model gemini-2.0-flash-exp is not available - set GEMINI_MODEL in settings.conf"},
  };
  stats::AiServiceEndpoints to = endpoints();
  // Given in the order OpenAI, Anthropic, Gemini; model_of below confirms that each service was
  // asked for its own.
  to.models = {"gpt-4o-mini", "claude-3-haiku-20240307", "gemini-2.0-flash-exp"};
  for (const auto& c : cases) {
    fake_.answer(c.service, AiServices::model_not_found(c.service, c.model));
    const runtime::Result<json> result = runtime::block_on(test_ai_api_key_request(c.name, kKey, to));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(log.contains(std::string("❌ ") + c.name + " API key test failed: " + c.error));
    const auto sent = fake_.requests(c.service);
    // A single request shows that no other model is tried after the refusal.
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(AiServices::model_of(c.service, sent[0]), c.model);
  }
}

// The key is not checked locally: the request goes out and the service's own refusal is what the
// caller sees.
TEST_F(AiKeyTest, AnEmptyKeyIsSentAsItIs) {
  fake_.answer(Service::OpenAi, FakeResponse::text("no key", 401));
  const runtime::Result<json> result = test("openai", "");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "OpenAI API key invalid (status: 401 Unauthorized): no key");
  const auto sent = fake_.requests(Service::OpenAi);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer");  // the fake trims header values
}

}  // namespace
}  // namespace quorvel::commands
