#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// A loopback address where nothing listens: every App a test builds points
// its SOL price stream here unless the test names a fake, so no test reaches
// the exchange.
inline constexpr const char* kClosedStreamUrl = "ws://127.0.0.1:9/";

// The other outside services a start-up or a page can reach (time sources,
// the internet check, the Bot API, the AI services), pointed at the same
// closed port.
inline const std::vector<std::pair<std::string, std::string>>& closed_service_settings() {
  static const std::vector<std::pair<std::string, std::string>> settings = {
      {"SOL_USDT_STREAM_URL", kClosedStreamUrl},
      {"NTP_SERVERS", "127.0.0.1:9"},
      {"TIME_HTTP_SOURCES", "https://127.0.0.1:9/"},
      {"CONNECTIVITY_TEST_URLS", "https://127.0.0.1:9/"},
      {"TELEGRAM_API_URL", "https://127.0.0.1:9"},
      {"OPENAI_API_URL", "https://127.0.0.1:9"},
      {"ANTHROPIC_API_URL", "https://127.0.0.1:9"},
      {"GEMINI_API_URL", "https://127.0.0.1:9"},
  };
  return settings;
}

// The same as "NAME=value" entries of a child's environment.
inline std::vector<std::string> closed_service_environment() {
  std::vector<std::string> entries;
  for (const auto& [name, value] : closed_service_settings()) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace quorvel::testing
