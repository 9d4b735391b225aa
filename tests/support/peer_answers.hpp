#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The peers' answers kept under tests/fixtures/peers/ (see its README), one
// JSON value a line, for tests whose rows are those answers.
namespace quorvel::testing {

inline std::vector<nlohmann::json> peer_answers(const std::string& file) {
  const char* tests = std::getenv("QUORVEL_TEST_SOURCE_DIR");
  std::ifstream in(std::string(tests != nullptr ? tests : ".") + "/fixtures/peers/" + file);
  std::vector<nlohmann::json> answers;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) answers.push_back(nlohmann::json::parse(line));
  }
  return answers;
}

// The swap API's answers whose "endpoint" holds `path` and, unless it is
// empty, whose "note" holds `note`.
inline std::vector<nlohmann::json> swap_api_answers(std::string_view path, std::string_view note = "") {
  std::vector<nlohmann::json> found;
  for (nlohmann::json& answer : peer_answers("jupiter-2026-12.composed.jsonl")) {
    const std::string endpoint = answer.value("endpoint", "");
    const std::string said = answer.value("note", "");
    if (endpoint.find(path) != std::string::npos && said.find(note) != std::string::npos) found.push_back(answer);
  }
  return found;
}

}  // namespace quorvel::testing
