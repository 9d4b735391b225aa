/*
 * Pairs each AI service with its configured model and the setting that chose it, and recognises
 * answers that refuse the model. The settings are read once into AiModels, from which one
 * AiModelUse per service is taken; a request and the message about its refusal can therefore name
 * the same model.
 */
#include "stats/ai_models.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/address_setting.hpp"
#include "net/url.hpp"

namespace quorvel::stats {
namespace {

using nlohmann::json;

constexpr int kNotFound = 404;

// OpenAI's error code (also for a project not allowed the model), Anthropic's
// error type, Gemini's status.
bool names_missing_model(std::string_view body) {
  // A body that isn't JSON yields a discarded value, which fails the object test, so it counts as
  // no sign of a missing model.
  const json answer = json::parse(body, nullptr, false);
  if (!answer.is_object()) return false;
  const auto error = answer.find("error");
  if (error == answer.end() || !error->is_object()) return false;
  const auto holds = [&](const char* key, const char* value) {
    const auto found = error->find(key);
    return found != error->end() && found->is_string() && *found == value;
  };
  return holds("code", "model_not_found") || holds("type", "not_found_error") || holds("status", "NOT_FOUND");
}

}  // namespace

AiModels configured_ai_models() {
  // Filled by position: the order must match the members of AiModels, and since they are all
  // strings a swap would still compile.
  return {config::text_setting(config::kOpenAiModelSetting, config::kDefaultOpenAiModel),
          config::text_setting(config::kAnthropicModelSetting, config::kDefaultAnthropicModel),
          config::text_setting(config::kGeminiModelSetting, config::kDefaultGeminiModel)};
}

AiModelUse openai_model(const AiModels& models) { return {"OpenAI", models.openai, config::kOpenAiModelSetting}; }
AiModelUse anthropic_model(const AiModels& models) {
  return {"Anthropic", models.anthropic, config::kAnthropicModelSetting};
}
AiModelUse gemini_model(const AiModels& models) { return {"Gemini", models.gemini, config::kGeminiModelSetting}; }

std::string gemini_generate_url(std::string_view host, std::string_view model) {
  return fmt::format("{}/v1beta/models/{}:generateContent", host, net::percent_encode(model));
}

std::optional<std::string> unavailable_model_text(const AiModelUse& use, int status, std::string_view body) {
  // A 404 is enough by itself and the body isn't parsed.
  if (status != kNotFound && !names_missing_model(body)) return std::nullopt;
  return fmt::format("{}: model {} is not available - set {} in settings.conf", use.service, use.model, use.setting);
}

}  // namespace quorvel::stats
