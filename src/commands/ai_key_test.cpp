#include "commands/ai_key_test.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "net/http_status.hpp"

namespace quorvel::modules::commands {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kPrompt = "Respond with exactly: 'API key is valid and working'";

struct KeyTest {
  const char* name;  // as the texts show it
  std::string url;
  net::HttpHeaders headers;
  json body;
};

json chat_body(const char* model) {
  return {{"max_tokens", 50}, {"messages", json::array({{{"content", kPrompt}, {"role", "user"}}})}, {"model", model}};
}

// The key goes in a header for every service: in a URL's query it would
// show in proxies' logs and in error texts.
std::optional<KeyTest> key_test_for(const std::string& service, const std::string& key,
                                    const stats::AiServiceEndpoints& endpoints) {
  if (service == "anthropic") {
    return KeyTest{"Anthropic",
                   endpoints.anthropic_url + "/v1/messages",
                   {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}},
                   chat_body("claude-3-haiku-20240307")};
  }
  if (service == "gemini") {
    return KeyTest{"Gemini",
                   endpoints.gemini_url + "/v1beta/models/gemini-2.0-flash-exp:generateContent",
                   {{"x-goog-api-key", key}, {"Content-Type", "application/json"}},
                   {{"contents", json::array({{{"parts", json::array({{{"text", kPrompt}}})}}})}}};
  }
  if (service == "openai") {
    return KeyTest{"OpenAI",
                   endpoints.openai_url + "/v1/chat/completions",
                   {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}},
                   chat_body("gpt-4o-mini")};
  }
  return std::nullopt;
}

runtime::Task<Result<json>> send_key_test(KeyTest test, const stats::AiServiceEndpoints& endpoints) {
  net::HttpRequest request;
  request.method = net::HttpMethod::Post;
  request.url = std::move(test.url);
  request.headers = std::move(test.headers);
  request.body = test.body.dump();
  request.timeout = endpoints.timeout;
  const Result<net::HttpResponse> response = co_await endpoints.client.send(std::move(request));
  if (!response.ok()) co_return Result<json>::failure(fmt::format("{} API test failed: {}", test.name, response.error()));
  if (!response->success()) {
    co_return Result<json>::failure(fmt::format("{} API key invalid (status: {}): {}", test.name,
                                                net::status_text(response->status),
                                                response->text().value_or(std::string())));
  }
  co_return json{{"message", fmt::format("{} API key is valid", test.name)}, {"success", true}};
}

}  // namespace

runtime::Task<Result<json>> test_ai_api_key_request(std::string service, std::string api_key) {
  stats::AiServiceEndpoints endpoints = stats::default_ai_service_endpoints();
  endpoints.timeout = kAiKeyTestTimeout;
  co_return co_await test_ai_api_key_request(std::move(service), std::move(api_key), std::move(endpoints));
}

runtime::Task<Result<json>> test_ai_api_key_request(std::string service, std::string api_key,
                                                    stats::AiServiceEndpoints endpoints) {
  kLog.info("🧪 Testing {} API key...", service);
  // The key rides in a header, which a followed redirect would hand to
  // whichever host it names.
  net::HttpClientOptions no_redirects = endpoints.client.options();
  no_redirects.max_redirects = 0;
  endpoints.client = net::HttpClient(std::move(no_redirects));
  std::optional<KeyTest> test = key_test_for(service, api_key, endpoints);
  Result<json> outcome = Result<json>::failure("Unsupported AI service: " + service);
  if (test) outcome = co_await send_key_test(std::move(*test), endpoints);
  if (outcome.ok()) {
    kLog.info("✅ {} API key test successful", service);
  } else {
    kLog.error("❌ {} API key test failed: {}", service, outcome.error());
  }
  co_return outcome;
}

}  // namespace quorvel::modules::commands
