/*
 * Sends advice requests through request_ai_trading_advice to a local fake that plays OpenAI,
 * Anthropic and Gemini, then checks what was sent, what was printed and what came back. The
 * function takes its key from the database pool inside the global app, so the fixture publishes a
 * pool and stores three keys before each test. A test first sets the fake's answer, then calls
 * ask(), which keeps the printed text of that one call in printed_. The last test stands apart and
 * reads the default hosts and models from the settings.
 */
#include "stats/ai_services.hpp"

#include <memory>
#include <string>

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "config/env_store.hpp"
#include "database/pool/database_pool.hpp"
#include "fakes/ai_services.hpp"
#include "read_relay.hpp"
#include "runtime/runtime.hpp"
#include "stats/ai_prompt.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/text_lines.hpp"

namespace quorvel::stats {
namespace {

using fakes::AiServices;
using fakes::FakeResponse;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Service = AiServices::Service;

// Printed above and below each prompt, answer and error. One test compares the whole output, so
// the length has to match exactly.
constexpr const char* kRule = "================================================";
// The smallest valid input: an empty trades list is enough to get a prompt.
constexpr const char* kData = R"({"trades": []})";
// Expected when the wording of the answer itself suggests a cut. The next text is for a cut
// reported by the service in its stop value, so the two tell which check ended the call.
constexpr const char* kCutOff =
    "Response Truncated\n\nThe AI response was cut off. Try using a shorter timeframe (e.g., 7 days) or refresh and "
    "try again.\n\nTry Again";
constexpr const char* kTokenLimit =
    "Response Truncated\n\nThe AI response exceeded token limits. Try using a shorter timeframe (e.g., 7 days) or "
    "reduce the amount of data being analyzed.\n\nTry Again";

struct Named {
  Service service;
  const char* name;
  const char* stop;   // the stop value of an answer cut by the output limit
  const char* model;  // asked for by default
};
// Tests pick entries by index, so the order OpenAI, Anthropic, Gemini must stay.
constexpr Named kServices[] = {
    {Service::OpenAi, "openai", "length", "gpt-6-luna"},
    {Service::Anthropic, "anthropic", "max_tokens", "claude-haiku-4-5"},
    {Service::Gemini, "gemini", "MAX_TOKENS", "gemini-3.5-flash-lite"},
};

// Gives each test its own database file, its own fake server and a stored key for each of the
// three services.
class AiServiceRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The global app outlives a fixture, so one left by an earlier test is dropped before the new
    // pool is published.
    app_access::clear_global_app();
    path_ = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(pool).value());
    publish(pool_);
    for (const auto& s : kServices) store_key(s.name, std::string("key-") + s.name);
  }
  void TearDown() override { app_access::clear_global_app(); }

  // Replaces the global app with one that holds the given pool. The fixture passes its own pool,
  // and one test passes a pool that delays reads.
  void publish(std::shared_ptr<database::DatabasePool> pool) {
    app::App app;
    app.db_pool = std::move(pool);
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  // The service name becomes part of the configuration key exactly as given, which is why a key
  // stored for openai is not found for OpenAI. It writes through pool_, so pool_ must be set
  // first.
  void store_key(const std::string& service, const std::string& key) {
    ASSERT_TRUE(runtime::block_on(pool_->update_config("ai_api_key_" + service, key)).ok());
  }
  // All three hosts are the same fake server. Its certificate is handed to the client as a CA, so
  // that the TLS check can pass. The models are left at their defaults.
  AiServiceEndpoints endpoints(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    net::HttpClientOptions options;
    options.ca_pem = fake_.cert_pem();
    return {fake_.url(), fake_.url(), fake_.url(), net::HttpClient(options), timeout};
  }
  // Runs one request to its end and returns the result. printed_ is overwritten by each call, so
  // checks on it concern the latest call. GoogleTest allows one capture of stdout at a time, so
  // the capture has to end here before the next call starts.
  runtime::Result<std::string> ask(const std::string& service, const std::string& data = kData,
                          std::optional<AiServiceEndpoints> to = std::nullopt) {
    ::testing::internal::CaptureStdout();
    runtime::Result<std::string> answer =
        runtime::block_on(request_ai_trading_advice(service, data, to ? std::move(*to) : endpoints()));
    printed_ = ::testing::internal::GetCapturedStdout();
    return answer;
  }
  // The text is a JSON value and not a string, so a test can also answer with a number. The
  // default stop value is none of those that mean a cut answer.
  void answer_text(Service service, const json& text, const std::string& stop = "stop") {
    fake_.answer(service, FakeResponse::json(AiServices::answer_with_text(service, text, stop)));
  }

  // Members are destroyed in reverse order, so the runtime declared first outlives the fake and
  // the pool.
  runtime::ScopedRuntime runtime_;
  AiServices fake_;
  std::string path_;
  std::shared_ptr<database::DatabasePool> pool_;
  std::string printed_;
};

// The output bound of each: OpenAI's default model reasons first and takes
// no temperature of ours.
TEST_F(AiServiceRequests, EachServiceGetsItsPathHeadersAndSortedBody) {
  // Built from the same data as the request, so the expected body can be compared as a whole.
  const std::string prompt = build_ai_advice_prompt(json::parse(kData));
  const json messages = json::array({{{"content", prompt}, {"role", "user"}}});
  struct Case {
    Named named;
    std::vector<std::pair<std::string, std::string>> headers;
    json body;
  };
  const json openai = {{"max_completion_tokens", 16000}, {"messages", messages}, {"model", "gpt-6-luna"}};
  const json anthropic = {
      {"max_tokens", 16000}, {"messages", messages}, {"model", "claude-haiku-4-5"}, {"temperature", 0.7}};
  // This body names no model, because for Gemini the model is part of the path.
  const json gemini = {
      {"contents", json::array({{{"parts", json::array({{{"text", prompt}}})}}})},
      {"generationConfig", {{"maxOutputTokens", 8192}, {"temperature", 0.7}, {"topK", 40}, {"topP", 0.95}}}};
  const Case cases[] = {
      {kServices[0], {{"Authorization", "Bearer key-openai"}, {"Content-Type", "application/json"}}, openai},
      {kServices[1],
       {{"x-api-key", "key-anthropic"}, {"Content-Type", "application/json"}, {"anthropic-version", "2023-06-01"}},
       anthropic},
      {kServices[2], {{"x-goog-api-key", "key-gemini"}, {"Content-Type", "application/json"}}, gemini},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named.name);
    answer_text(c.named.service, "{\"advice\": \"hold\"}");
    const runtime::Result<std::string> advice = ask(c.named.name);
    ASSERT_TRUE(advice.ok()) << advice.error();
    EXPECT_EQ(advice.value(), "{\"advice\": \"hold\"}");

    const auto requests = fake_.requests(c.named.service);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, AiServices::path(c.named.service, c.named.model));
    EXPECT_EQ(requests[0].query, "") << "the key stays out of the URL";
    // Keeps the sent headers whose names are expected, in the order they were sent. Comparing the
    // lists then also finds a wrong order or a header sent twice, while headers added by the HTTP
    // client do not matter.
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& [name, value] : requests[0].headers) {
      for (const auto& [wanted, _] : c.headers) {
        if (name == wanted) ours.emplace_back(name, value);
      }
    }
    EXPECT_EQ(ours, c.headers);
    // Compared as text and not as parsed JSON: the body must be compact with its keys sorted, as
    // dump() writes them.
    EXPECT_EQ(requests[0].body, c.body.dump());

    EXPECT_EQ(printed_, std::string("🚀 AI PROMPT BEING SENT:\n") + kRule + "\n" + prompt + "\n" + kRule +
                            "\n✅ AI RESPONSE RECEIVED:\n" + kRule + "\n{\"advice\": \"hold\"}\n" + kRule + "\n");
    EXPECT_THAT(printed_, Not(HasSubstr(std::string("key-") + c.named.name)));
  }
}

TEST_F(AiServiceRequests, EachServiceIsAskedForItsConfiguredModelAndARefusedOneIsNamed) {
  struct Case {
    Named named;
    std::string model;
    const char* sent;  // as the request names it: Gemini's path encodes it
    const char* error;
  };
  // The slash and the space in the Gemini model are percent-encoded in the path, so the name stays
  // one path segment. The error text shows the name as it was configured.
  const Case cases[] = {
      {kServices[0], "gpt-9-mini", "gpt-9-mini",
       "OpenAI: model gpt-9-mini is not available - set OPENAI_MODEL in settings.conf"},
      {kServices[1], "claude-3-5-haiku-20241022", "claude-3-5-haiku-20241022",
       "Anthropic: model claude-3-5-haiku-20241022 is not available - set ANTHROPIC_MODEL in settings.conf"},
      {kServices[2], "gemini 2/exp", "gemini%202%2Fexp",
       "Gemini: model gemini 2/exp is not available - set GEMINI_MODEL in settings.conf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named.name);
    ::quorvel::testing::LogCapture log;
    AiServiceEndpoints to = endpoints();
    // The values go in the order OpenAI, Anthropic, Gemini. Each call below gets a copy of these
    // endpoints, so both use the same models.
    to.models = {"gpt-9-mini", "claude-3-5-haiku-20241022", "gemini 2/exp"};
    answer_text(c.named.service, "hold");
    EXPECT_EQ(ask(c.named.name, kData, to).value(), "hold");
    fake_.answer(c.named.service, AiServices::model_not_found(c.named.service, c.model));
    EXPECT_EQ(ask(c.named.name, kData, to).error(), c.error);
    EXPECT_THAT(printed_, HasSubstr(std::string("❌ AI ERROR RECEIVED:\n") + kRule + "\n" + c.error + "\n"));
    // The capture covers both calls, so this also shows that the successful one logs nothing under
    // this target.
    EXPECT_EQ(log.messages("quorvel_v2_lib::stats::ai_services"), std::vector<std::string>{c.error});

    const auto requests = fake_.requests(c.named.service);
    // One request for each call: a refused model is not tried again.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
      EXPECT_EQ(request.path, AiServices::path(c.named.service, c.sent));
      EXPECT_EQ(AiServices::model_of(c.named.service, request), c.sent);
    }
  }
}

// Unknown, retired or not allowed to this key: a 404 whatever its body, or
// the service's not-found error whatever its status. Other refusals keep the
// status and body.
TEST_F(AiServiceRequests, OnlyAnswersAboutTheModelTellItIsNotAvailable) {
  const std::string openai_missing = "OpenAI: model gpt-6-luna is not available - set OPENAI_MODEL in settings.conf";
  // The status is 403, but the code inside the error object says model_not_found, and that
  // decides.
  const json project_refused = {{"error",
                                 {{"message", "Project `proj_1` does not have access to model `gpt-6-luna`"},
                                  {"type", "invalid_request_error"},
                                  {"param", nullptr},
                                  {"code", "model_not_found"}}}};
  // The message speaks of the model, but the code is a different one, so the general error with
  // status and body is expected.
  const json bad_value = {{"error",
                           {{"message", "Unsupported value: 'temperature' does not support 0.7 with this model."},
                            {"type", "invalid_request_error"},
                            {"param", "temperature"},
                            {"code", "unsupported_value"}}}};
  struct Case {
    FakeResponse response;
    std::string error;
  };
  // In the last case error is a plain string and not an object with a code, so the word
  // model_not_found inside it does not count. The first case has no JSON at all and is decided by
  // its 404.
  const Case cases[] = {
      {FakeResponse::text("gone", 404), openai_missing},
      {FakeResponse::json(project_refused, 403), openai_missing},
      {FakeResponse::json(bad_value, 400), "OpenAI API error (400 Bad Request): " + bad_value.dump()},
      {FakeResponse::text("{\"error\": \"model_not_found\"}", 403),
       "OpenAI API error (403 Forbidden): {\"error\": \"model_not_found\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake_.answer(Service::OpenAi, c.response);
    EXPECT_EQ(ask("openai").error(), c.error);
  }
}

TEST_F(AiServiceRequests, KeyAndDataProblemsEndTheCallBeforeAnythingIsSent) {
  // A row with an empty value is not the same as no row, and each has its own error.
  store_key("empty", "");
  const runtime::Result<std::string> capitalised = ask("OpenAI");
  EXPECT_EQ(capitalised.error(), "No API key found for service: OpenAI");
  EXPECT_EQ(ask("empty").error(), "API key for empty is empty");
  // The text after the prefix comes from the JSON parser, so it is not pinned.
  EXPECT_THAT(ask("openai", "not json").error(), StartsWith("Failed to parse trading data: "));
  // printed_ holds the output of the last call, whereas the request count covers all three.
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(fake_.request_count(), 0u);

  {
    // The relay is told to act on operations labelled WithConnection. The key read then ends in a
    // timeout, which must be reported as a database failure and not as a missing key.
    testing::ReadRelay relay(*pool_, [](const std::string& label) { return label == "WithConnection"; });
    publish(std::make_shared<database::DatabasePool>(relay.pool()));
    EXPECT_EQ(ask("openai").error(), "Failed to load API key from database: Get config operation timeout");
    // The global app still holds the relay's pool, so it is dropped while the relay exists. It
    // also sets up the next check, where no app is present.
    app_access::clear_global_app();
  }
  EXPECT_EQ(ask("openai").error(), "App not initialized");
}

// The service name is checked after the key lookup and after the prompt is printed. A name without
// a key would end earlier, with the missing key error, so a key is stored first.
TEST_F(AiServiceRequests, AnUnknownServiceWithAKeyFailsAfterThePrompt) {
  store_key("other", "key-other");
  EXPECT_EQ(ask("other").error(), "Unsupported AI service: other");
  EXPECT_THAT(printed_, StartsWith("🚀 AI PROMPT BEING SENT:\n"));
  EXPECT_THAT(printed_, HasSubstr(std::string("❌ AI ERROR RECEIVED:\n") + kRule +
                                  "\nUnsupported AI service: other\n" + kRule + "\n"));
  EXPECT_EQ(fake_.request_count(), 0u);
}

TEST_F(AiServiceRequests, ServiceFailuresKeepTheirServiceName) {
  struct Case {
    Service service;
    const char* name;
    FakeResponse response;
    const char* error;  // the whole text, or its beginning when `prefix`
    bool prefix;
  };
  // The error carries the status, its reason phrase and the body. 599 has no standard phrase, and
  // its empty body leaves the text ending after the colon. Where prefix is true, the rest comes
  // from the parser or from the redirect's own body, so it is not pinned.
  const Case cases[] = {
      {Service::Anthropic, "anthropic", FakeResponse::text("invalid key", 401),
       "Anthropic API error (401 Unauthorized): invalid key", false},
      {Service::OpenAi, "openai", FakeResponse::text("slow down", 429),
       "OpenAI API error (429 Too Many Requests): slow down", false},
      {Service::Gemini, "gemini", FakeResponse::text("", 599), "Gemini API error (599 <unknown status code>): ",
       false},
      {Service::Gemini, "gemini", FakeResponse::text("{not json"), "Failed to parse Gemini response: ", true},
      // Followed, it would carry the key along.
      {Service::OpenAi, "openai", FakeResponse::redirect(fake_.url() + "/elsewhere"), "OpenAI API error (302 Found)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fake_.answer(c.service, c.response);
    const runtime::Result<std::string> advice = ask(c.name);
    ASSERT_FALSE(advice.ok());
    if (c.prefix) {
      EXPECT_THAT(advice.error(), StartsWith(c.error));
    } else {
      EXPECT_EQ(advice.error(), c.error);
    }
    EXPECT_THAT(printed_, HasSubstr(std::string("❌ AI ERROR RECEIVED:\n") + kRule + "\n" + advice.error()));
  }
}

TEST_F(AiServiceRequests, UnansweredAndUnreachableServicesFailTheRequest) {
  // The answer is due after 60 seconds and the client waits 300 milliseconds, so the timeout ends
  // the call.
  fake_.answer(Service::OpenAi, FakeResponse::text("late").after(std::chrono::seconds(60)));
  EXPECT_THAT(ask("openai", kData, endpoints(std::chrono::milliseconds(300))).error(),
              StartsWith("OpenAI API request failed: "));

  AiServiceEndpoints closed = endpoints();
  // No server is expected on this local port, so the connection fails before any HTTP status
  // exists. The error then says request failed and not API error.
  closed.gemini_url = "https://127.0.0.1:9";
  const runtime::Result<std::string> refused = ask("gemini", kData, closed);
  EXPECT_THAT(refused.error(), StartsWith("Gemini API request failed: "));
  EXPECT_THAT(refused.error(), Not(HasSubstr("key-gemini")));
  EXPECT_THAT(printed_, Not(HasSubstr("key-gemini")));
}

// A stop value for a cut answer gives the token limit error even though text is present. Text that
// is not a string is replaced by a fixed sentence, while an empty string is a valid answer and
// comes back as it is.
TEST_F(AiServiceRequests, StopAndTextFieldsOfEachService) {
  for (const auto& s : kServices) {
    SCOPED_TRACE(s.name);
    answer_text(s.service, "fine advice", s.stop);
    EXPECT_EQ(ask(s.name).error(), kTokenLimit);
    answer_text(s.service, 42);
    EXPECT_EQ(ask(s.name).value(), "No response content");
    answer_text(s.service, "");
    EXPECT_EQ(ask(s.name).value(), "");
  }
}

TEST_F(AiServiceRequests, AnswersThatLookCutOffBecomeErrors) {
  struct Case {
    const char* answer;
    std::optional<std::string> error;  // none: returned as it came
    const char* line;
  };
  // The words "cut off" inside a full sentence are enough for the first error. An answer that
  // starts with a brace after leading blanks has its braces counted, here 2 open and 1 closed. The
  // fenced answer starts with backticks, so its braces do not matter and it is returned although 2
  // are open and none is closed.
  const Case cases[] = {
      {"The strategy cut off losses early", kCutOff, "⚠️ DETECTED TRUNCATED RESPONSE"},
      {"  {\"a\": {\"b\": 1}",
       "Response Truncated\n\nThe AI response was cut off (incomplete JSON structure). Try using a shorter timeframe "
       "(e.g., 7 days) or refresh and try again.\n\nTry Again",
       "⚠️ DETECTED INCOMPLETE JSON (braces: 2 open, 1 close)"},
      {"```json\n{\"a\": {\n```", std::nullopt, nullptr},
      {" {\"a\": [1]} \n", std::nullopt, nullptr},  // returned untrimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    answer_text(Service::Gemini, c.answer);
    const runtime::Result<std::string> advice = ask("gemini");
    // The answer is printed before it is checked, so a rejected one can still be read in the
    // output.
    EXPECT_THAT(printed_, HasSubstr(std::string("✅ AI RESPONSE RECEIVED:\n") + kRule + "\n" + c.answer + "\n"));
    if (!c.error) {
      ASSERT_TRUE(advice.ok()) << advice.error();
      EXPECT_EQ(advice.value(), c.answer);
      continue;
    }
    ASSERT_FALSE(advice.ok());
    EXPECT_EQ(advice.error(), *c.error);
    // The warning is the last thing printed. No error block follows it, unlike a failure reported
    // by the service.
    EXPECT_THAT(printed_, ::testing::EndsWith(std::string(kRule) + "\n" + c.line + "\n"));
  }
}

// A key is refused when it is empty, not when it is blank: a single space is accepted and the
// request is sent.
TEST_F(AiServiceRequests, ABlankKeyIsAKey) {
  store_key("openai", " ");
  answer_text(Service::OpenAi, "ok");
  EXPECT_EQ(ask("openai").value(), "ok");
  EXPECT_EQ(fake_.requests(Service::OpenAi).size(), 1u);
}

TEST(AiServiceEndpointsTest, HostsAndModelsAreSettingsWithDefaults) {
  // The trailing slash is removed from the host, and a blank value counts as not set and gives the
  // default. EnvStore is shared by the whole program, so the values set here have to be put back
  // at the end.
  ASSERT_TRUE(config::EnvStore::set("OPENAI_API_URL", "https://127.0.0.1:7/").ok());
  ASSERT_TRUE(config::EnvStore::set("ANTHROPIC_API_URL", " ").ok());
  const AiServiceEndpoints defaults = default_ai_service_endpoints();
  EXPECT_EQ(defaults.openai_url, "https://127.0.0.1:7");
  EXPECT_EQ(defaults.anthropic_url, "https://api.anthropic.com");
  EXPECT_EQ(defaults.timeout, std::chrono::seconds(60));
  EXPECT_EQ(defaults.models.openai, "gpt-6-luna");
  EXPECT_EQ(defaults.models.anthropic, "claude-haiku-4-5");
  EXPECT_EQ(defaults.models.gemini, "gemini-3.5-flash-lite");

  // Blanks around a model name are trimmed, and an empty name gives the default model.
  ASSERT_TRUE(config::EnvStore::set("OPENAI_MODEL", " gpt-7-nano ").ok());
  ASSERT_TRUE(config::EnvStore::set("ANTHROPIC_MODEL", "").ok());
  ASSERT_TRUE(config::EnvStore::set("GEMINI_MODEL", "gemini-4-flash").ok());
  const AiModels configured = default_ai_service_endpoints().models;
  EXPECT_EQ(configured.openai, "gpt-7-nano");
  EXPECT_EQ(configured.anthropic, "claude-haiku-4-5");
  EXPECT_EQ(configured.gemini, "gemini-4-flash");

  // Back to what every test program starts with.
  ASSERT_TRUE(config::EnvStore::set("OPENAI_API_URL", "https://127.0.0.1:9").ok());
  ASSERT_TRUE(config::EnvStore::set("ANTHROPIC_API_URL", "https://127.0.0.1:9").ok());
  // The models are removed and not set to some value, because the first half of this test expects
  // their defaults.
  for (const char* name : {"OPENAI_MODEL", "ANTHROPIC_MODEL", "GEMINI_MODEL"}) config::EnvStore::remove(name);
}

}  // namespace
}  // namespace quorvel::stats
