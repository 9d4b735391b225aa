#include "fakes/ai_services.hpp"

namespace quorvel::fakes {

using nlohmann::json;

AiServices::AiServices()
    : certificate_(make_test_certificate({"127.0.0.1"})), server_(HttpServerOptions{certificate_}) {}

const char* AiServices::path(Service service) {
  switch (service) {
    case Service::OpenAi: return "/v1/chat/completions";
    case Service::Anthropic: return "/v1/messages";
    case Service::Gemini: return "/v1beta/models/gemini-2.0-flash-exp:generateContent";
  }
  return "";
}

void AiServices::answer(Service service, FakeResponse response) { server_.on("POST", path(service), std::move(response)); }

std::vector<RecordedRequest> AiServices::requests(Service service) const {
  return server_.requests("POST", path(service));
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

}  // namespace quorvel::fakes
