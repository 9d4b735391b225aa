#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stats/ai_services.hpp"

namespace quorvel::commands {

inline constexpr std::chrono::milliseconds kAiKeyTestTimeout{std::chrono::seconds(10)};

// Checks a key of "openai", "gemini" or "anthropic" (exact names) with one
// short request for the model the advice uses: any 2xx status counts as
// valid, {message, success: true}. A refusal of the model answers
// unavailable_model_text, another refusal the status and the service's body,
// an unreachable service the client's error. The key is never logged.
runtime::Task<runtime::Result<nlohmann::json>> test_ai_api_key_request(std::string service, std::string api_key);
runtime::Task<runtime::Result<nlohmann::json>> test_ai_api_key_request(std::string service, std::string api_key,
                                                              stats::AiServiceEndpoints endpoints);

}  // namespace quorvel::commands
