#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"

namespace quorvel::fakes {

// The three AI services' generation calls on one HTTPS server on 127.0.0.1
// (its certificate in `cert_pem`), each answering as the test sets it,
// whatever model a request names (404 until then), and recording what it
// was sent.
class AiServices {
 public:
  enum class Service { OpenAi, Anthropic, Gemini };

  AiServices();

  // The API host of every service: "https://127.0.0.1:PORT".
  std::string url() const { return server_.url(""); }
  const std::string& cert_pem() const { return certificate_.cert_pem; }

  void answer(Service service, FakeResponse response);
  std::vector<RecordedRequest> requests(Service service) const;
  std::size_t request_count() const { return server_.request_count(); }

  // The generation call's path; only Gemini's names the model.
  static std::string path(Service service, std::string_view model);
  // The model a request asks for: the body's "model", or Gemini's path segment.
  static std::string model_of(Service service, const RecordedRequest& request);
  // A successful answer of the service whose text member holds `text` and
  // whose stop member holds `stop`.
  static nlohmann::json answer_with_text(Service service, const nlohmann::json& text, const std::string& stop);
  // What the service answers today for a model it does not serve, or no
  // longer does.
  static FakeResponse model_not_found(Service service, const std::string& model);

 private:
  static std::optional<Service> service_at(std::string_view path);

  TestCertificate certificate_;
  mutable std::mutex mutex_;
  std::map<Service, FakeResponse> answers_;
  HttpServer server_;  // last, so that it stops before the answers go
};

}  // namespace quorvel::fakes
