#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"

namespace quorvel::fakes {

// The three AI services' generation calls on one HTTPS server on 127.0.0.1
// (its certificate in `cert_pem`), each answering as the test sets it (404
// until then) and recording what it was sent.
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

  static const char* path(Service service);
  // A successful answer of the service whose text member holds `text` and
  // whose stop member holds `stop`.
  static nlohmann::json answer_with_text(Service service, const nlohmann::json& text, const std::string& stop);

 private:
  TestCertificate certificate_;
  HttpServer server_;
};

}  // namespace quorvel::fakes
