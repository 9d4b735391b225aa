#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace quorvel::testing {

// The lines of `text` (captured output, for one), without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quorvel::testing
