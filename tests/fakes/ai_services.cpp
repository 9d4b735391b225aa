#include "fakes/ai_services.hpp"

namespace quorvel::fakes {

using nlohmann::json;

namespace {

constexpr std::string_view kOpenAiPath = "/v1/chat/completions";
constexpr std::string_view kAnthropicPath = "/v1/messages";
constexpr std::string_view kGeminiPrefix = "/v1beta/models/";
constexpr std::string_view kGeminiSuffix = ":generateContent";

}  // namespace

AiServices::AiServices()
    : certificate_(make_test_certificate({"127.0.0.1"})), server_(HttpServerOptions{certificate_}) {
  server_.otherwise([this](const RecordedRequest& request) {
    const std::optional<Service> service = request.method == "POST" ? service_at(request.path) : std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = service ? answers_.find(*service) : answers_.end();
    if (found == answers_.end()) return FakeResponse::text("no answer for " + request.method + " " + request.path, 404);
    return found->second;
  });
}

std::optional<AiServices::Service> AiServices::service_at(std::string_view path) {
  if (path == kOpenAiPath) return Service::OpenAi;
  if (path == kAnthropicPath) return Service::Anthropic;
  if (path.starts_with(kGeminiPrefix) && path.ends_with(kGeminiSuffix)) return Service::Gemini;
  return std::nullopt;
}

std::string AiServices::path(Service service, std::string_view model) {
  switch (service) {
    case Service::OpenAi: return std::string(kOpenAiPath);
    case Service::Anthropic: return std::string(kAnthropicPath);
    case Service::Gemini: return std::string(kGeminiPrefix) + std::string(model) + std::string(kGeminiSuffix);
  }
  return "";
}

void AiServices::answer(Service service, FakeResponse response) {
  std::lock_guard lock(mutex_);
  answers_.insert_or_assign(service, std::move(response));
}

std::vector<RecordedRequest> AiServices::requests(Service service) const {
  std::vector<RecordedRequest> sent;
  for (auto& request : server_.requests()) {
    if (request.method == "POST" && service_at(request.path) == service) sent.push_back(std::move(request));
  }
  return sent;
}

std::string AiServices::model_of(Service service, const RecordedRequest& request) {
  if (service != Service::Gemini) return request.json().value("model", "");
  std::string_view path = request.path;
  if (!service_at(path)) return "";
  path.remove_prefix(kGeminiPrefix.size());
  path.remove_suffix(kGeminiSuffix.size());
  return std::string(path);
}

json AiServices::answer_with_text(Service service, const json& text, const std::string& stop) {
  switch (service) {
    case Service::OpenAi:
      return {{"choices", json::array({{{"finish_reason", stop}, {"message", {{"role", "assistant"}, {"content", text}}}}})}};
    case Service::Anthropic:
      return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"stop_reason", stop}};
    case Service::Gemini:
      return {{"candidates",
               json::array({{{"content", {{"parts", json::array({{{"text", text}}})}}}, {"finishReason", stop}}})}};
  }
  return nullptr;
}

FakeResponse AiServices::model_not_found(Service service, const std::string& model) {
  switch (service) {
    case Service::OpenAi: {
      const std::string message = "The model `" + model + "` does not exist or you do not have access to it.";
      return FakeResponse::json(
          {{"error",
            {{"message", message}, {"type", "invalid_request_error"}, {"param", nullptr}, {"code", "model_not_found"}}}},
          404);
    }
    case Service::Anthropic:
      return FakeResponse::json({{"type", "error"},
                                 {"error", {{"type", "not_found_error"}, {"message", "model: " + model}}},
                                 {"request_id", "req_011CaFx2SeMuGej9dxwZAd3B"}},
                                404);
    case Service::Gemini:
      return FakeResponse::json(
          {{"error",
            {{"code", 404},
             {"message", "models/" + model +
                             " is not found for API version v1beta, or is not supported for generateContent. Call "
                             "ListModels to see the list of available models and their supported methods."},
             {"status", "NOT_FOUND"}}}},
          404);
  }
  return FakeResponse::text("", 404);
}

}  // namespace quorvel::fakes
