/*
 * Tests an API key by sending its service one small prompt. key_test_for turns the service's name
 * into a model, URL, headers and body, send_key_test posts them and turns the reply into a result,
 * and test_ai_api_key_request runs the two between log lines of the start and the outcome. The
 * form without endpoints fills in the default ones with this test's timeout and passes on to the
 * other, which keeps the timeout it is given. The reply's wording is not compared with the
 * prompt's: the status decides.
 */
#include "commands/ai_key_test.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "net/http_status.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kPrompt = "Respond with exactly: 'API key is valid and working'";

struct KeyTest {
  stats::AiModelUse model;
  std::string url;
  net::HttpHeaders headers;
  json body;
};

// The output bound goes as "max_completion_tokens", which the default OpenAI
// model takes where older ones took "max_tokens".
json chat_body(const char* limit, const std::string& model) {
  // `limit` names the field of the bound, so that one body serves both chat services; 50 tokens
  // leave room for the short sentence asked for.
  return {{limit, 50}, {"messages", json::array({{{"content", kPrompt}, {"role", "user"}}})}, {"model", model}};
}

// The key goes in a header for every service: in a URL's query it would
// show in proxies' logs and in error texts.
std::optional<KeyTest> key_test_for(const std::string& service, const std::string& key,
                                    const stats::AiServiceEndpoints& endpoints) {
  if (service == "anthropic") {
    stats::AiModelUse model = stats::anthropic_model(endpoints.models);
    // Made while `model` still holds its name: the braces below are evaluated in order and move it
    // out first.
    json body = chat_body("max_tokens", model.model);
    return KeyTest{std::move(model),
                   endpoints.anthropic_url + "/v1/messages",
                   {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}},
                   std::move(body)};
  }
  if (service == "gemini") {
    stats::AiModelUse model = stats::gemini_model(endpoints.models);
    // Gemini takes the model in its URL rather than in the body, so the URL too must be made
    // before `model` is moved.
    std::string url = stats::gemini_generate_url(endpoints.gemini_url, model.model);
    return KeyTest{std::move(model),
                   std::move(url),
                   {{"x-goog-api-key", key}, {"Content-Type", "application/json"}},
                   {{"contents", json::array({{{"parts", json::array({{{"text", kPrompt}}})}}})}}};
  }
  if (service == "openai") {
    stats::AiModelUse model = stats::openai_model(endpoints.models);
    json body = chat_body("max_completion_tokens", model.model);
    return KeyTest{std::move(model),
                   endpoints.openai_url + "/v1/chat/completions",
                   {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}},
                   std::move(body)};
  }
  // Reached by any name but the three exact ones, \"OpenAI\" included; the caller then sends
  // nothing.
  return std::nullopt;
}

// Takes `test` over but only refers to `endpoints`, which the caller must keep alive until the
// task ends, as its client is used across the wait.
runtime::Task<runtime::Result<json>> send_key_test(KeyTest test, const stats::AiServiceEndpoints& endpoints) {
  net::HttpRequest request;
  request.method = net::HttpMethod::Post;
  request.url = std::move(test.url);
  request.headers = std::move(test.headers);
  request.body = test.body.dump();
  request.timeout = endpoints.timeout;
  const char* name = test.model.service;
  const runtime::Result<net::HttpResponse> response = co_await endpoints.client.send(std::move(request));
  if (!response.ok()) co_return runtime::Result<json>::failure(fmt::format("{} API test failed: {}", name, response.error()));
  if (!response->success()) {
    // A body that gives no text counts as empty, so that the status is still reported.
    const std::string refusal = response->text().value_or(std::string());
    // Asked before the key is blamed: a refusal of the model says nothing of the key, and would
    // otherwise read as an invalid one.
    if (auto unavailable = stats::unavailable_model_text(test.model, response->status, refusal)) {
      co_return runtime::Result<json>::failure(std::move(*unavailable));
    }
    co_return runtime::Result<json>::failure(
        fmt::format("{} API key invalid (status: {}): {}", name, net::status_text(response->status), refusal));
  }
  co_return json{{"message", fmt::format("{} API key is valid", name)}, {"success", true}};
}

}  // namespace

runtime::Task<runtime::Result<json>> test_ai_api_key_request(std::string service, std::string api_key) {
  stats::AiServiceEndpoints endpoints = stats::default_ai_service_endpoints();
  endpoints.timeout = kAiKeyTestTimeout;
  co_return co_await test_ai_api_key_request(std::move(service), std::move(api_key), std::move(endpoints));
}

runtime::Task<runtime::Result<json>> test_ai_api_key_request(std::string service, std::string api_key,
                                                    stats::AiServiceEndpoints endpoints) {
  kLog.info("🧪 Testing {} API key...", service);
  // The key rides in a header, which a followed redirect would hand to
  // whichever host it names.
  net::HttpClientOptions no_redirects = endpoints.client.options();
  no_redirects.max_redirects = 0;
  endpoints.client = net::HttpClient(std::move(no_redirects));
  std::optional<KeyTest> test = key_test_for(service, api_key, endpoints);
  // Stands as the answer when key_test_for knows no such service; otherwise the outcome of the
  // request replaces it.
  runtime::Result<json> outcome = runtime::Result<json>::failure("Unsupported AI service: " + service);
  if (test) outcome = co_await send_key_test(std::move(*test), endpoints);
  if (outcome.ok()) {
    kLog.info("✅ {} API key test successful", service);
  } else {
    kLog.error("❌ {} API key test failed: {}", service, outcome.error());
  }
  co_return outcome;
}

}  // namespace quorvel::commands
