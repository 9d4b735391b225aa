/*
 * Sends trading data as a prompt to one of three AI services and returns the text of the answer or
 * an error. The request function loads the stored key, parses the data and builds the prompt; then
 * a builder per service packs URL, headers, body and two answer readers into a ServiceCall.
 * call_service runs that call without knowing the details of the service, and checked_answer has
 * the last word on text that looks unfinished. Failures travel as failed results, and JSON parse
 * exceptions are caught where they arise.
 */
#include "stats/ai_services.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_access/shared_access.hpp"
#include "config/address_setting.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "net/http_status.hpp"
#include "stats/ai_prompt.hpp"
#include "utils/console_line.hpp"
#include "utils/text.hpp"

namespace quorvel::stats {

using nlohmann::json;

namespace {

const logging::Logger kLog{"quorvel_v2_lib::stats::ai_services"};

constexpr const char* kTokenLimitText =
    "Response Truncated\n\nThe AI response exceeded token limits. Try using a shorter timeframe (e.g., 7 days) or "
    "reduce the amount of data being analyzed.\n\nTry Again";
constexpr const char* kCutOffText =
    "Response Truncated\n\nThe AI response was cut off. Try using a shorter timeframe (e.g., 7 days) or refresh and "
    "try again.\n\nTry Again";
constexpr const char* kIncompleteJsonText =
    "Response Truncated\n\nThe AI response was cut off (incomplete JSON structure). Try using a shorter timeframe "
    "(e.g., 7 days) or refresh and try again.\n\nTry Again";
constexpr const char* kRule = "================================================";
// Searched for anywhere in the answer, with case taken into account. The truncation texts above
// contain such phrases themselves, so a service answer that repeats one of them is caught as well.
constexpr const char* kCutOffPhrases[] = {"Response Truncated", "cut off", "The AI response was cut off",
                                          "Try using a shorter timeframe"};

// One member of an object, or the first element of a non-empty array; null
// when the step finds nothing.
const json* step(const json* value, const char* key) {
  // Passing null through lets lookups be chained without checks between them: when one level is
  // missing or has another type, the rest of the chain yields null too. The result points into the
  // document and is valid only while that document lives unchanged.
  if (!value || !value->is_object()) return nullptr;
  const auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}
const json* first(const json* value) {
  return value && value->is_array() && !value->empty() ? &value->front() : nullptr;
}

// False for a missing or non-string value, so an answer without a stop reason counts as not having
// hit its limit.
bool holds(const json* value, const char* text) { return value && value->is_string() && *value == text; }

// Holds what differs between the services. Of the two functions, the first tells whether the
// output stopped at its token bound, and the second points at the text inside the parsed answer or
// gives null.
struct ServiceCall {
  AiModelUse model;
  std::string url;
  net::HttpHeaders headers;
  json body;
  std::function<bool(const json&)> hit_output_limit;
  std::function<const json*(const json&)> answer_text;
};

// The default model reasons before it writes: it takes its output bound as
// "max_completion_tokens" and refuses any temperature but its own.
ServiceCall openai_call(const AiServiceEndpoints& endpoints, const std::string& key, const std::string& prompt) {
  AiModelUse model = openai_model(endpoints.models);
  // Built before the return statement, because model is moved from there and its name might then
  // be gone.
  json body = {{"model", model.model},
               {"messages", json::array({{{"role", "user"}, {"content", prompt}}})},
               {"max_completion_tokens", 16000}};
  return {std::move(model),
          endpoints.openai_url + "/v1/chat/completions",
          {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}},
          std::move(body),
          [](const json& a) { return holds(step(first(step(&a, "choices")), "finish_reason"), "length"); },
          [](const json& a) { return step(step(first(step(&a, "choices")), "message"), "content"); }};
}

// Here the stop reason sits at the top level and the text in the first content element:
// {"content":[{"text":"Hi"}]} gives Hi. Later elements are not read.
ServiceCall anthropic_call(const AiServiceEndpoints& endpoints, const std::string& key, const std::string& prompt) {
  AiModelUse model = anthropic_model(endpoints.models);
  json body = {{"model", model.model},
               {"messages", json::array({{{"role", "user"}, {"content", prompt}}})},
               {"max_tokens", 16000},
               {"temperature", 0.7}};
  return {std::move(model),
          endpoints.anthropic_url + "/v1/messages",
          {{"x-api-key", key}, {"Content-Type", "application/json"}, {"anthropic-version", "2023-06-01"}},
          std::move(body),
          [](const json& a) { return holds(step(&a, "stop_reason"), "max_tokens"); },
          [](const json& a) { return step(first(step(&a, "content")), "text"); }};
}

// The key travels in a header rather than the URL's query, where proxies and
// error texts would show it.
ServiceCall gemini_call(const AiServiceEndpoints& endpoints, const std::string& key, const std::string& prompt) {
  AiModelUse model = gemini_model(endpoints.models);
  // The model is named in the URL and not in the body, so the URL has to be made before model is
  // moved away.
  std::string url = gemini_generate_url(endpoints.gemini_url, model.model);
  return {std::move(model),
          std::move(url),
          {{"x-goog-api-key", key}, {"Content-Type", "application/json"}},
          {{"contents", json::array({{{"parts", json::array({{{"text", prompt}}})}}})},
           {"generationConfig", {{"temperature", 0.7}, {"topP", 0.95}, {"topK", 40}, {"maxOutputTokens", 8192}}}},
          [](const json& a) { return holds(step(first(step(&a, "candidates")), "finishReason"), "MAX_TOKENS"); },
          [](const json& a) {
            // Walks candidates[0].content.parts[0].text; further candidates and parts are not
            // read.
            return step(first(step(step(first(step(&a, "candidates")), "content"), "parts")), "text");
          }};
}

// The call is taken by value, so the coroutine keeps it across the suspension. endpoints is a
// reference and must outlive the task, which holds because the caller awaits it at once.
runtime::Task<runtime::Result<std::string>> call_service(ServiceCall call, const AiServiceEndpoints& endpoints) {
  using Answer = runtime::Result<std::string>;
  net::HttpRequest request;
  request.method = net::HttpMethod::Post;
  request.url = std::move(call.url);
  request.headers = std::move(call.headers);
  // Invalid UTF-8 is replaced by U+FFFD. With the default handler dump would throw, and nothing in
  // this function would catch it.
  request.body = call.body.dump(-1, ' ', false, json::error_handler_t::replace);
  request.timeout = endpoints.timeout;
  const char* name = call.model.service;
  const runtime::Result<net::HttpResponse> response = co_await endpoints.client.send(std::move(request));
  if (!response.ok()) co_return Answer::failure(fmt::format("{} API request failed: {}", name, response.error()));
  if (!response->success()) {
    // An error body that cannot be read becomes an empty text, so the status is still reported.
    const std::string refusal = response->text().value_or(std::string());
    // A text from this call replaces the general message and is logged; other error statuses fall
    // through to the message with status and body.
    if (auto unavailable = unavailable_model_text(call.model, response->status, refusal)) {
      kLog.error("{}", *unavailable);
      co_return Answer::failure(std::move(*unavailable));
    }
    co_return Answer::failure(fmt::format("{} API error ({}): {}", name, net::status_text(response->status), refusal));
  }
  const runtime::Result<std::string> body = response->text();
  if (!body.ok()) co_return Answer::failure(fmt::format("Failed to parse {} response: {}", name, body.error()));
  json answer;
  try {
    answer = json::parse(body.value());
  } catch (const json::exception& e) {
    co_return Answer::failure(fmt::format("Failed to parse {} response: {}", name, e.what()));
  }
  // Checked before the text is read, because an answer stopped at its bound can still hold partial
  // text that would pass for a complete one.
  if (call.hit_output_limit(answer)) co_return Answer::failure(kTokenLimitText);
  const json* text = call.answer_text(answer);
  // Copies the text out, since answer dies with this coroutine. Missing or non-string text, as
  // with an empty "choices" array, yields a success with fixed wording and not an error.
  co_return text && text->is_string() ? text->get<std::string>() : std::string("No response content");
}

void print_block(const char* heading, const std::string& text) {
  utils::print_console_line(heading);
  utils::print_console_line(kRule);
  utils::print_console_line(text);
  utils::print_console_line(kRule);
}

// An answer that reads as cut off becomes the matching error text.
runtime::Result<std::string> checked_answer(std::string answer) {
  for (const char* phrase : kCutOffPhrases) {
    if (answer.find(phrase) != std::string::npos) {
      utils::print_console_line("⚠️ DETECTED TRUNCATED RESPONSE");
      return runtime::Result<std::string>::failure(kCutOffText);
    }
  }
  // Braces are counted when the trimmed answer begins with one; prose, or JSON inside a code
  // fence, skips the count. Braces within string values count too. For example {"a":{"b":1} has
  // two open and one closed and is refused.
  if (utils::trim(answer).starts_with('{')) {
    const auto open = std::count(answer.begin(), answer.end(), '{');
    const auto close = std::count(answer.begin(), answer.end(), '}');
    if (open != close) {
      utils::print_console("⚠️ DETECTED INCOMPLETE JSON (braces: {} open, {} close)", open, close);
      return runtime::Result<std::string>::failure(kIncompleteJsonText);
    }
  }
  return answer;
}

}  // namespace

// The values fill AiServiceEndpoints by position. The first three are all strings, so a swap would
// compile and send one service's key to another's host.
AiServiceEndpoints default_ai_service_endpoints() {
  return {config::address_setting(config::kOpenAiApiUrlSetting, config::kDefaultOpenAiApiUrl),
          config::address_setting(config::kAnthropicApiUrlSetting, config::kDefaultAnthropicApiUrl),
          config::address_setting(config::kGeminiApiUrlSetting, config::kDefaultGeminiApiUrl), net::HttpClient(),
          kAiRequestTimeout, configured_ai_models()};
}

runtime::Task<runtime::Result<std::string>> request_ai_trading_advice(std::string service, std::string trading_data) {
  co_return co_await request_ai_trading_advice(std::move(service), std::move(trading_data),
                                               default_ai_service_endpoints());
}

runtime::Task<runtime::Result<std::string>> request_ai_trading_advice(std::string service, std::string trading_data,
                                                             AiServiceEndpoints endpoints) {
  using Answer = runtime::Result<std::string>;
  // The key travels in a header, which a followed redirect would hand to
  // whichever host it names.
  net::HttpClientOptions no_redirects = endpoints.client.options();
  // endpoints is this coroutine's own copy, so the client is replaced here without touching the
  // caller's. The rule thus covers a client supplied by the caller as well as the default one.
  no_redirects.max_redirects = 0;
  endpoints.client = net::HttpClient(std::move(no_redirects));
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Answer::failure("App not initialized");

  const runtime::Result<std::optional<std::string>> stored = co_await pool->get_config("ai_api_key_" + service);
  if (!stored.ok()) co_return Answer::failure("Failed to load API key from database: " + stored.error());
  // A failed lookup, a missing entry and an empty key each get their own error, and all three end
  // the work before a prompt is built.
  if (!stored.value()) co_return Answer::failure("No API key found for service: " + service);
  const std::string& key = *stored.value();
  if (key.empty()) co_return Answer::failure("API key for " + service + " is empty");

  json data;
  try {
    data = json::parse(trading_data);
  } catch (const json::exception& e) {
    co_return Answer::failure(std::string("Failed to parse trading data: ") + e.what());
  }
  const std::string prompt = build_ai_advice_prompt(data);
  print_block("🚀 AI PROMPT BEING SENT:", prompt);

  // Stays empty unless service equals one of the three lower-case names exactly; then the failure
  // prepared below is the result and no request goes out. An unknown name without a stored key has
  // already failed at the lookup.
  std::optional<ServiceCall> call;
  if (service == "anthropic") call = anthropic_call(endpoints, key, prompt);
  if (service == "gemini") call = gemini_call(endpoints, key, prompt);
  if (service == "openai") call = openai_call(endpoints, key, prompt);
  Answer answer = Answer::failure("Unsupported AI service: " + service);
  if (call) answer = co_await call_service(std::move(*call), endpoints);
  if (!answer.ok()) {
    print_block("❌ AI ERROR RECEIVED:", answer.error());
    co_return answer;
  }
  // Printed before the check, so the console shows the full answer even when the caller receives a
  // truncation error.
  print_block("✅ AI RESPONSE RECEIVED:", answer.value());
  co_return checked_answer(answer.value());
}

}  // namespace quorvel::stats
