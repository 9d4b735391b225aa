#pragma once

#include <chrono>
#include <string>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stats/ai_models.hpp"

namespace quorvel::stats {

inline constexpr std::chrono::milliseconds kAiRequestTimeout{std::chrono::seconds(60)};

// Where the three AI services live, how they are reached and which model
// each is asked for.
struct AiServiceEndpoints {
  std::string openai_url;  // API hosts, without a trailing "/"
  std::string anthropic_url;
  std::string gemini_url;
  net::HttpClient client;
  std::chrono::milliseconds timeout = kAiRequestTimeout;  // each request as a whole
  AiModels models;
};

// OPENAI_API_URL, ANTHROPIC_API_URL and GEMINI_API_URL (else the public
// APIs), a default client, the 60 s bound and the configured models.
AiServiceEndpoints default_ai_service_endpoints();

// Advice from "openai", "anthropic" or "gemini" on the analysis data, with
// the user's stored key for that service. Answers that look cut off become
// errors beginning "Response Truncated"; an answer refusing the model is
// told and logged as unavailable_model_text says. The prompt and the answer
// are printed to standard output; the key never is.
runtime::Task<runtime::Result<std::string>> request_ai_trading_advice(std::string service, std::string trading_data);
runtime::Task<runtime::Result<std::string>> request_ai_trading_advice(std::string service, std::string trading_data,
                                                             AiServiceEndpoints endpoints);

}  // namespace quorvel::stats
