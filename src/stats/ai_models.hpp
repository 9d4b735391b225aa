// Which model each AI service is asked for, and how an answer refusing that
// model is told to the user. The advice and the key test of Settings both go
// through here, so that they always ask for the same model.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace quorvel::stats {

struct AiModels {
  std::string openai{config::kDefaultOpenAiModel};
  std::string anthropic{config::kDefaultAnthropicModel};
  std::string gemini{config::kDefaultGeminiModel};
};

// OPENAI_MODEL, ANTHROPIC_MODEL and GEMINI_MODEL, each its default when blank.
AiModels configured_ai_models();

// One service's model as a request names it, and the setting that chose it.
struct AiModelUse {
  const char* service;  // as the texts show it: "OpenAI", "Anthropic", "Gemini"
  std::string model;
  std::string_view setting;
};
AiModelUse openai_model(const AiModels& models);
AiModelUse anthropic_model(const AiModels& models);
AiModelUse gemini_model(const AiModels& models);

// Gemini names the model in the path: `host` + "/v1beta/models/<model>:generateContent".
std::string gemini_generate_url(std::string_view host, std::string_view model);

// "<service>: model <name> is not available - set <KEY> in settings.conf"
// when the answer says the model is unknown, retired or not allowed to this
// key (a 404, or the service's own not-found error whatever the status);
// none for any other answer.
std::optional<std::string> unavailable_model_text(const AiModelUse& use, int status, std::string_view body);

}  // namespace quorvel::stats
